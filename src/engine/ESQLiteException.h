#pragma once

#include <QString>

#include <stdexcept>

// The one failure of the store layer. Message holds the text a person reads.
class ESQLiteException : public std::runtime_error {
public:
    explicit ESQLiteException(const QString& message, int code = 0, const QString& reason = QString())
        : std::runtime_error(message.toStdString()), Message(message), Code(code), Reason(reason)
    {
    }

    QString Message;
    int Code = 0;   // SQLite's result code; 0 when the failure did not come from SQLite
    QString Reason; // SQLite's own words, without the statement
};
