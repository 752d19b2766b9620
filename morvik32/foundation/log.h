#pragma once
#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <functional>

namespace util::log {

// The Qt message handler: one fixed-width line per message in the day's log
// file, the bare text on the debugger output.
void message_handler(QtMsgType type, const QMessageLogContext& context, const QString& message);

// The fixed-width line without its line end.
QString format_line(const QDateTime& now, QtMsgType type, const char* file, int line, const QString& message);

// Replaces the values of secret query keys (sid, token, acctoken, sign, ...)
// with "***" so that they never reach a log.
QString mask_secrets(const QString& text);

// Log file of the given day: "<log dir>/yyyy-MM-dd.log".
QString file_for(const QDate& day);

// Test hook: the clock the handler reads (local time). Null restores the real one.
void set_clock(std::function<QDateTime()> clock);

} // namespace util::log
