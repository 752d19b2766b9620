#pragma once
// The client's own frameless question and notice box.
#include <QDialog>
#include <QFont>
#include <QPoint>

class QLabel;
class QPushButton;

class ConfirmDlg : public QDialog
{
    Q_OBJECT
public:
    ConfirmDlg(QWidget* parent, const QString& titleImage, int sizeKind, int buttonMode, const QString& text,
               const QString& okText, const QString& cancelText);

    static bool question(QWidget* parent, const QString& text, const QString& titleImage, const QString& okText,
                         const QString& cancelText);
    static bool information(QWidget* parent, const QString& text, const QString& titleImage, const QString& okText);
    static ConfirmDlg* createQuestion(QWidget* parent, const QString& text, const QString& titleImage,
                                      const QString& okText, const QString& cancelText);
    static ConfirmDlg* createInformation(QWidget* parent, const QString& text, const QString& titleImage,
                                         const QString& okText);
    static bool showAndWait(ConfirmDlg* dialog);
    static int showAndExec(ConfirmDlg* dialog);
    static void destroy(ConfirmDlg* dialog);

    bool clickedOk() const { return ok; }
    QPushButton* confirmButton() const { return confirm; }
    QPushButton* cancelButton() const { return cancel; }
    QLabel* textLabel() const { return label; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool ok = false;
    bool dragging = false;
    QPoint offset;
    QFont font;
    QWidget* mainWidget = nullptr;
    QWidget* titleWidget = nullptr;
    QLabel* label = nullptr;
    QPushButton* confirm = nullptr;
    QPushButton* cancel = nullptr;
};
