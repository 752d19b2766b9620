#pragma once
// The crash dialog: tells the user the client crashed and offers a restart.
#include <QDialog>
#include <QPoint>

class QLabel;
class QPushButton;
class QWidget;

class CrashDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CrashDlg(bool launchedByMainProgram, QWidget* parent = nullptr);
    ~CrashDlg() override;

    // The restart button: starts the client again when it started us, then
    // closes the dialog in every case.
    void restartApplication();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    bool dragging = false;
    QPoint dragOffset;
    bool launchedByMainProgram;

    QWidget* mainWidget = nullptr;
    QWidget* crashWordImage = nullptr;
    QLabel* titleLabel = nullptr;
    QLabel* messageLabel = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* restartButton = nullptr;
    QPushButton* closeButton = nullptr;
};
