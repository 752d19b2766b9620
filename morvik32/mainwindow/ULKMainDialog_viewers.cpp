// The viewers' strip of the main window and the user card it opens.
#include "ULKMainDialog.h"

#include "GameStartWidget.h"
#include "windows/UserCard.h"

#include <QListWidget>

// Wires the viewers' strip: the spectator panel's portrait requests are re-emitted as image
// requests, its viewer count feeds signalUpdateSpectator, and a click on the player button or on a
// list item asks the panel for that user's details. The panel answers through
// signals_usercardinfo, which opens a card.
void ULKMainDialog::initSpectators()
{
    connect(this, &ULKMainDialog::signalsRequestImgFromSpecator, this, &ULKMainDialog::requestImage);
    connect(spectatorPanel, &OnlineRoomSpectator::signals_requestPortrait, this,
            [this](int index, QString portrait) { emit signalsRequestImgFromSpecator(SpectatorPortrait, index, portrait); });
    connect(spectatorPanel, &OnlineRoomSpectator::signals_spectatorCount, this,
            &ULKMainDialog::signalUpdateSpectator);
    connect(ui.playerbutton, &QPushButton::clicked, this, [this] {
        // A uid under 1 asks for nothing; otherwise the player's own image goes with the request.
        if (player.uid >= 1)
            spectatorPanel->requestUserInfo(0, true, player.uid, QPixmap::fromImage(playerImage));
    });
    connect(ui.speciconlistwidget, &QListWidget::itemClicked, this, &ULKMainDialog::showChangedItem);
    spectatorPanel->setListWidget(ui.speciconlistwidget);
    connect(this, &ULKMainDialog::signalSelectRoomChange, spectatorPanel, &OnlineRoomSpectator::sendRoomSpecWidget);
    // Lets SpectatorInfo values pass through queued signal connections.
    qRegisterMetaType<SpectatorInfo>("SpectatorInfo");
    connect(spectatorPanel, &OnlineRoomSpectator::signals_usercardinfo, this, &ULKMainDialog::slotUserCardShow);
}

void ULKMainDialog::showChangedItem(QListWidgetItem*)
{
    // Only the list's current row identifies the viewer here; no uid or picture is passed.
    spectatorPanel->requestUserInfo(ui.speciconlistwidget->currentRow(), false, 0, QPixmap());
}

void ULKMainDialog::slotUserCardShow(SpectatorInfo info)
{
    auto* card = new UserCard(this);
    // One card per click; it goes when closed.
    card->setAttribute(Qt::WA_DeleteOnClose);
    connect(card, &UserCard::signals_privateLetterBtn, this, &ULKMainDialog::slot_webviewletter);
    connect(card, &UserCard::signals_atLetterBtnBtn, ui.startPanel, &GameStartWidget::atUser);
    connect(card, &UserCard::signals_spoilsshow, this, &ULKMainDialog::slot_webdlgOthersSpoils_clicked);
    card->setGeometry(x() + 446, y() + 221, 391, 316);
    card->setUserInfo(info);
    card->show();
    // exec() blocks until the card closes, and the close then deletes it.
    card->exec();
}
