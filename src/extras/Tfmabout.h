#pragma once

#include <QDialog>
#include <QString>

class QFrame;
class QLabel;
class QPushButton;
class TWorkerThread;

// The contact dialog "联系我们": asks the service site for the contact details of a contact code and
// shows company, contact person, telephone and the QQ number; a click on the QQ line opens the web
// chat. At most one is open; it is freed when it closes, and a reply that comes later is dropped.
class Tfmabout : public QDialog {
    Q_OBJECT
public:
    // The open dialog, or none.
    static Tfmabout* Current();

    // Requests the details of `struser`; the reply fills the labels when it comes.
    void ShowInfo(const QString& struser);
    // Completion of the request: fills the labels from a reply of at least five fields.
    void ShowContact(TWorkerThread* Sender);
    void lblqqClick();
    void Button1Click();

    // service base URL + "http.aspx?action=contact&user=" + code
    static QString ContactUrl(const QString& code);
    // chat-link base URL + "msgrd?v=3&uin=" + number + "&site=qq&menu=yes"
    static QString ChatLink(const QString& number);

    QFrame* Panel1 = nullptr;
    QLabel *lblcom = nullptr, *lblname = nullptr, *lblmob = nullptr, *lblqq = nullptr;
    QPushButton* Button1 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Tfmabout();
    friend void ShowAbout(const QString& code, const QWidget* over);
};

// Opens the contact dialog (or reuses the open one) for `code` ("vask" when empty), centred over `over`.
void ShowAbout(const QString& code, const QWidget* over = nullptr);

// service base URL + "http.aspx?action=Opinion&u=" + the hexadecimal text of "||<number>" enciphered
// under the feedback-link key.
QString FeedbackLink(int number);
// Opens the feedback page with a random number from 1 to 1000 that differs from the last one opened.
void OpenFeedbackLink();
