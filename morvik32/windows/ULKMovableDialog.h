#pragma once
// Base of the frameless main window: a left-button drag anywhere on the
// window moves it, and every move is announced so that floating windows
// can follow.
#include <QDialog>
#include <QPoint>

class ULKMovableDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ULKMovableDialog(QWidget* parent = nullptr);

signals:
    // The window's new top-left position.
    void mouseButtonMove(QPoint pos);
    void signalMainWindowMove();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    bool dragging = false;
    QPoint offset;
};
