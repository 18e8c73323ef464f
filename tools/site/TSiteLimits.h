#pragma once

// What one site process allows a client: how long, how much, how many. The defaults suit a site on the
// open network; tests and small deployments may lower them.

#include <cstddef>

struct TSiteLimits {
    // A request, header and body, must arrive whole within this many seconds of the connection's start
    // or of the end of the previous reply on it (so a kept-alive connection left idle is closed too).
    int iRequestSeconds = 10;
    // A connection on which nothing moves either way (a reply the client does not read) is closed.
    int iIdleSeconds = 30;
    // Connections open at once; further ones wait in the listen queue until one closes.
    unsigned iMaxConnections = 2000;
    // Requests on one kept-alive connection; the last one's reply closes it.
    unsigned iKeepAliveRequests = 10000;
    // Header lines per request; more get 431.
    int iMaxHeaders = 100;
    // Memory per connection; a header (request line and fields) larger than about half of it gets 431.
    size_t iConnectionMemory = 32 * 1024;
    // Body of a feedback form; other requests carry none.
    size_t iMaxFeedbackBody = 64 * 1024;
    // site.log and feedback.txt move aside at this size; this many older ones are kept.
    long long iLogBytes = 10LL * 1024 * 1024;
    int iLogKeep = 5;
};
