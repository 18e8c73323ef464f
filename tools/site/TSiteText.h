#pragma once

// The texts the site writes: its HTML pages, and lines of site.log and feedback.txt in which no client
// text can start a line of its own or hide as a control character.

#include <QByteArray>
#include <QString>

#include <string>

// A small HTML page with a title; `body` is HTML already.
std::string SitePage(const QString& title, const QString& body);
// The feedback form for the link parameter `u`, holding `text` (escaped here).
QString FeedbackFormPage(const QString& u, const QString& text = QString());
// The refusal of a text longer than the box allows: `count` characters (-1: too long to read at all);
// with the link parameter the text comes back in the form to be shortened.
QString FeedbackTooLongPage(const QString& text, int count, const QString& u = QString());

// One field of feedback.txt: backslash, tab and line ends as \\ \t \n \r, every other control character
// (C0, DEL, C1) and the line and paragraph separators as \xNN or \uNNNN.
std::string EscapeLine(const QString& text);
// One field of site.log: bytes below 0x20 and from 0x7F up as \xNN, cut to a readable length.
std::string LogField(const std::string& text);
// The value of `key` in an application/x-www-form-urlencoded body ("+" is a blank), empty when absent.
QString FormValue(const QByteArray& body, const QByteArray& key);
