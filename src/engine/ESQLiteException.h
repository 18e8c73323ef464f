#pragma once

#include <QString>

#include <stdexcept>

// The one failure of the store layer. Message() holds the text a person reads.
class ESQLiteException : public std::runtime_error {
public:
    explicit ESQLiteException(const QString& message, int code = 0, const QString& reason = QString())
        : std::runtime_error(message.toStdString()), message_(message), code_(code), reason_(reason)
    {
    }

    QString Message() const { return message_; }
    int Code() const { return code_; } // SQLite's result code; 0 when the failure did not come from SQLite
    QString Reason() const { return reason_; } // SQLite's own words, without the statement

private:
    QString message_;
    int code_ = 0;
    QString reason_;
};
