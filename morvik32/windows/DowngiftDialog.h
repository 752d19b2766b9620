#pragma once
// The main window's invitation to get the mobile app, with its download code
// fetched fresh each time the popup is made.
#include <QDialog>
#include <QPixmap>
#include <QString>

#include <functional>

class QLabel;

class DowngiftDialog : public QDialog
{
    Q_OBJECT
public:
    explicit DowngiftDialog(QWidget* parent);
    ~DowngiftDialog() override;

    // The address the download code was asked at.
    QString requestedAddress() const { return address; }
    // The download code shown (58 x 58) once the reply has come; null before.
    QPixmap shownPicture() const { return picture; }
    QLabel* downloadApp() const { return appLabel; }

    // Seconds since 1970; tests put their own in.
    static std::function<qint64()> clock;

signals:
    void pictureShown();

private:
    void showPicture(const QImage& image);

    QLabel* appLabel = nullptr;
    QString address;
    QPixmap picture;
    unsigned long long requestId = 0;
    bool replied = false;
};
