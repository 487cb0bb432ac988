#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// The designer's drafts: when the program is stopped while a design has
// unsaved changes, the designer keeps them beside the profile as
// "<name>.json.taslak" (not a profile). The next time that profile is opened
// the draft is offered back; taken or thrown away, it is gone. A draft is
// never kept for ever: one whose profile no longer exists, or older than
// MAX_AGE_DAYS, is removed when the designer opens.
namespace design_drafts {

inline constexpr int MAX_AGE_DAYS = 30;
inline constexpr const char* SUFFIX = ".json.taslak";

struct Draft {
    QString path;
    QString text;
    QDateTime written;  // the file's last change
};

// Where the draft of `profile` is kept in `profiles_dir`.
QString path(const QString& profiles_dir, const QString& profile);

// The draft of `profile`, if there is one that reads as UTF-8 text.
std::optional<Draft> read(const QString& profiles_dir, const QString& profile);

// Removes the draft of `profile`; true when none is left.
bool remove(const QString& profiles_dir, const QString& profile);

// Gives the draft of `from` to `to` (a renamed profile); true when done or
// when there was none.
bool rename(const QString& profiles_dir, const QString& from, const QString& to);

// Removes the drafts of profiles not in `profiles` and those last changed
// more than MAX_AGE_DAYS before `now`; returns, per removed draft, its path
// and why (Turkish, for the log).
QStringList prune(const QString& profiles_dir, const QStringList& profiles, const QDateTime& now);

}  // namespace design_drafts
