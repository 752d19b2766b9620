#pragma once
// The notice that a downloaded installer waits: the short line and the long
// text from the installer's marker, and either one button (forced update) or
// three (close, later, now). It only records the choice; the caller starts
// the installer.
#include <QDialog>
#include <QPoint>

class QLabel;
class QPushButton;
class QTextBrowser;

class UpdateDialog : public QDialog
{
    Q_OBJECT
public:
    UpdateDialog(QWidget* parent, bool force);

    bool force = false;
    bool dragging = false;
    QPoint offset;
    // The user chose to update now.
    bool updateNow = false;

    // The parts a caller or a test may look at; null where the form has none.
    QLabel* tipsLabel() const { return tips; }
    QTextBrowser* contentBrowser() const { return content; }
    QPushButton* updateNowButton() const { return nowButton; }
    QPushButton* updateLaterButton() const { return laterButton; }
    QPushButton* closeButton() const { return closeBtn; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QLabel* tips = nullptr;
    QTextBrowser* content = nullptr;
    QPushButton* nowButton = nullptr;
    QPushButton* laterButton = nullptr;
    QPushButton* closeBtn = nullptr;
};
