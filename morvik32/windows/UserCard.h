#pragma once
// The small card of a viewer: portrait, nickname, gender, spoils count, and
// for another user the buttons to write to or mention them.
#include "OnlineRoomSpectator.h"

#include <QDialog>

class QLabel;
class QPushButton;

class UserCard : public QDialog
{
    Q_OBJECT
public:
    explicit UserCard(QWidget* parent = nullptr);

    void setUserInfo(const SpectatorInfo& info);

    QString nickname() const { return shownNickname; }
    int uid() const { return shownUid; }

signals:
    void signals_privateLetterBtn();
    void signals_atLetterBtnBtn(QString nickname);
    void signals_spoilsshow(int uid, QString nickname);

private slots:
    void on_atLetterBtn_clicked();
    void on_privateLetterBtn_clicked();

private:
    QWidget* part(const char* name) const;

    QString shownNickname;
    int shownUid = 0;
};
