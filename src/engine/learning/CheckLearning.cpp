/*
 * Links a check and the statistics window to the Learner in AppCore. LearnedOutcome judges the
 * current header, and LearnFromSenderList learns messages the sender lists decided. RecentHeaders
 * keeps headers under RowKey so that LearnRow can learn a row afterwards.
 */
#include "engine/learning/CheckLearning.h"

#include "engine/AppCore.h"
#include "engine/CurrentMessage.h"
#include "mail/MailMessage.h"

namespace qf::learning {

void RecentHeaders::remember(const QByteArray &key, const QByteArray &rawHeader)
{
    // A key is queued once: remembering it again replaces the header but keeps its place, so it
    // ages from when it was first seen.
    if (!headers_.contains(key))
        order_.enqueue(key);
    headers_.insert(key, rawHeader);
    // Beyond kBound (5000) keys, the oldest are dropped from both containers.
    while (order_.size() > kBound)
        headers_.remove(order_.dequeue());
}

QByteArray RowKey(const QByteArray &messageId, const QByteArray &fromAddress, const QByteArray &subject)
{
    // The newline separators keep ("ab", "c") and ("a", "bc") apart, unless a field itself holds a
    // newline.
    return messageId + '\n' + fromAddress + '\n' + subject;
}

Outcome LearnedOutcome(AppCore &app, const CurrentMessage &m, double *score)
{
    if (!app.settings.sLearn_Checked)
        return Outcome::Unsure;
    Learner &l = app.learner();
    if (!l.ready())
        return Outcome::Unsure;
    const LearnedVerdict v = l.judgeHeader(m.RawHeader, app.settings.sLearnSpam_Value, app.settings.sLearnHam_Value, false);
    if (score)
        *score = v.score;
    return v.outcome;
}

void LearnFromSenderList(AppCore &app, const CurrentMessage &m, bool spam)
{
    if (app.settings.sLearn_Checked && !m.RawHeader.isEmpty())
        app.learner().learnHeader(m.RawHeader, spam ? Kind::Spam : Kind::Ham, app.TodayDayNumber);
}

bool LearnRow(AppCore &app, const QByteArray &rowKey, Kind kind)
{
    const QByteArray header = app.recentHeaders.find(rowKey);
    // An empty result means the row's header was dropped or never kept. This path does not test
    // the sLearn setting.
    if (header.isEmpty())
        return false;
    app.learner().learnHeader(header, kind, app.TodayDayNumber);
    return true;
}

} // namespace qf::learning
