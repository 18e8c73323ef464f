#pragma once

// The server block with which nginx serves a published site folder: the enciphered document, its
// signature and the packages as static files with caching headers, the contact and feedback actions
// passed to vorka-site, everything else (config.xml, contacts, feedback, logs, the pid file, hidden
// files, links) refused. It goes inside nginx's http block, as a file of sites-enabled does.

#include "TSiteFolder.h"
#include "TSiteLimits.h"

#include <QString>

struct TNginxOptions {
    QString sListen = QStringLiteral("80");            // nginx's listen parameter
    QString sSite = QStringLiteral("127.0.0.1:18086"); // where vorka-site listens
    QString sServerName = QStringLiteral("_");
};

QString NginxServerBlock(const TSiteFolder& folder, const TNginxOptions& options,
                         const TSiteLimits& limits = TSiteLimits());
