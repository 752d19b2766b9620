/*
 * A dialog that follows the mouse while it is dragged with the left button, and announces each
 * step through two signals.
 */
#include "windows/ULKMovableDialog.h"

#include <QMouseEvent>

ULKMovableDialog::ULKMovableDialog(QWidget* parent)
    : QDialog(parent)
{
}

void ULKMovableDialog::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        dragging = true;
        // Keeps the press point relative to the window's corner: with the window at (100, 100) and
        // a press at (130, 110), a move to (200, 150) places the window at (170, 140).
        offset = event->globalPos() - pos();
        event->accept();
    }
    QWidget::mousePressEvent(event);
}

void ULKMovableDialog::mouseReleaseEvent(QMouseEvent* event)
{
    dragging = false;
    QWidget::mouseReleaseEvent(event);
}

void ULKMovableDialog::mouseMoveEvent(QMouseEvent* event)
{
    // No button held means the release went elsewhere: do not follow.
    if (dragging && event->buttons() != Qt::NoButton) {
        const QPoint target = event->globalPos() - offset;
        move(target);
        event->accept();
        emit mouseButtonMove(target);
        // Both signals fire on every step; toasts connect to signalMainWindowMove to re-centre
        // themselves.
        emit signalMainWindowMove();
    }
    QWidget::mouseMoveEvent(event);
}
