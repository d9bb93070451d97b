/*
 * Decides each message of a session and carries the verdict out, testing in a fixed order: the
 * sender's list entry, the white-list-only mode, the rules, the learned outcome, the subject signs
 * and the IP list. A message that none of these decides is unrecognised. Passed and unrecognised
 * messages get a statistics row, while spam goes to the session's disposal callback or is recorded
 * as kept. The header readers at the end give the To address, the sender's network for the IP list
 * and the charset hint.
 */
#include "engine/Classifier.h"

#include "data/TableDefs.h"
#include "engine/Recorder.h"
#include "engine/SenderAddress.h"
#include "engine/SubjectSigns.h"
#include "engine/learning/CheckLearning.h"
#include "platform/Codec.h"

namespace qf {

namespace {

enum Mode { Learning = 0, BlackListFilter = 1, WhiteListOnly = 2 };

Mode modeOf(const AppCore &app)
{
    // Any other mode value is treated as learning.
    if (app.mode == BlackListFilter || app.mode == WhiteListOnly)
        return Mode(app.mode);
    return Learning;
}

void recordPassed(ClassifyScope &s, int n)
{
    if (s.app.BoxContent.isOpen())
        AppendBoxContent(s.app, s.message, RowPassed, n);
    RecordMessage(s.app, s.message, s.mailbox.address, RowPassed, false);
}

void recordUnrecognised(ClassifyScope &s, int n)
{
    if (s.app.BoxContent.isOpen())
        AppendBoxContent(s.app, s.message, RowUnrecognised, n);
    RecordMessage(s.app, s.message, s.mailbox.address, RowUnrecognised, false);
    // SuspectedCount feeds RaiseTrayMarks at the end of the session.
    ++s.app.SuspectedCount;
}

void dispose(ClassifyScope &s, int n)
{
    // Without a disposal callback, the spam is only recorded as kept.
    if (s.disposeSpam)
        s.disposeSpam(n);
    else
        RecordKeptSpam(s.app, s.message, s.mailbox.address, n);
}

// Spam found by a list, a rule or a sign: removed in black-list filtering, kept in learning.
void spamByMode(ClassifyScope &s, Mode mode, int n)
{
    if (mode == BlackListFilter)
        dispose(s, n);
    else
        RecordKeptSpam(s.app, s.message, s.mailbox.address, n);
}

// The reason texts of the subject signs, by FindSubjectSpamSign's number.
QByteArray signReason(int sign)
{
    static const char *const names[] = {"слишком длинная тема", "слишком короткая тема", "повтор в теме",
                                        "смесь алфавитов", "письмо списку, не на адрес ящика",
                                        "много знаков, не букв", "нет русских букв"};
    return w("признак темы: ") + w(sign >= 1 && sign <= 7 ? names[sign - 1] : "?");
}

bool isBlank(char c)
{
    // The unsigned cast keeps Windows-1251 letters (0x80 and up) from counting as blanks; spaces
    // and control bytes do count.
    return static_cast<unsigned char>(c) <= ' ';
}

} // namespace

void ClassifyMessage(ClassifyScope &s, int n)
{
    AppCore &app = s.app;
    CurrentMessage &m = s.message;
    const Mode mode = modeOf(app);
    m.Reason.clear();

    MemTable &bw = app.lists.BWList;
    const int sender = bw.locate("bl_adress", m.FromAddress);
    if (sender >= 0) {
        m.Reason = (bw.boolean(sender, "BL_DEL") ? w("чёрный список: ") : w("белый список: ")) + m.FromAddress;
        learning::LearnFromSenderList(app, m, bw.boolean(sender, "BL_DEL"));
        // A black-listed sender is kept in learning mode and disposed of in both other modes. A
        // white-listed sender always passes.
        if (bw.boolean(sender, "BL_DEL")) {
            // Meeting the sender keeps the black-list entry from expiring; the older
            // five-field layout has no date to renew.
            if (hasSenderDate(bw) && bw.hasField("BL_DATA"))
                bw.setValue(sender, "BL_DATA", app.TodayDayNumber);
            if (mode == Learning)
                RecordKeptSpam(app, m, s.mailbox.address, n);
            else
                dispose(s, n);
            return;
        }
        if (s.imap)
            m.DecidedByRule = true;
        recordPassed(s, n);
        return;
    }

    if (mode == WhiteListOnly) {
        // Only a rule result of 2 lets the message through; any other result removes it, as does
        // having the rules switched off.
        if (app.rulesOn && MatchRules(s.rules, m, &m.Reason) == 2) {
            m.DecidedByRule = true;
            recordPassed(s, n);
        } else {
            m.Reason = w("нет в белом списке");
            dispose(s, n);
        }
        return;
    }

    if (app.rulesOn) {
        const int r = MatchRules(s.rules, m, &m.Reason);
        if (r == 1) {
            spamByMode(s, mode, n);
            return;
        }
        if (r == 2) {
            m.DecidedByRule = true;
            recordPassed(s, n);
            return;
        }
    }
    // With learning on and enough learned, its spam and letter come before the signs.
    double score = 0;
    if (const auto learned = learning::LearnedOutcome(app, m, &score); learned != learning::Outcome::Unsure) {
        m.Reason = w("обучение (") + QByteArray::number(score, 'f', 2) + ")";
        // A listed IP overrides whatever was learned, and the message is disposed of in every
        // mode.
        if (IsListedIp(app, m.SenderIp)) {
            m.Reason = w("IP-адрес из списка: ") + m.SenderIp;
            dispose(s, n);
        } else if (learned == learning::Outcome::Spam) {
            spamByMode(s, mode, n);
        } else {
            // A letter by what was learned, even where a subject sign would have fired.
            if (const int sign = FindSubjectSpamSign(m.Subject, m.ToAddresses, s.mailbox.address, app.settings))
                m.Reason += "; " + signReason(sign);
            recordUnrecognised(s, n);
        }
        return;
    }
    if (const int sign = FindSubjectSpamSign(m.Subject, m.ToAddresses, s.mailbox.address, app.settings)) {
        m.Reason = signReason(sign);
        spamByMode(s, mode, n);
        return;
    }
    // A listed server is removed even in learning mode when deletion is allowed.
    if (IsListedIp(app, m.SenderIp)) {
        m.Reason = w("IP-адрес из списка: ") + m.SenderIp;
        dispose(s, n);
        return;
    }
    m.Reason = w("не распознано");
    recordUnrecognised(s, n);
}

RuleSet LoadRuleSet(const MemTable &t)
{
    if (!t.isOpen())
        return RuleSet();
    // If any of the four fields is missing, the result is an empty set rather than partial rules.
    const int del = t.fieldIndex("Del"), type = t.fieldIndex("Type");
    const int type1 = t.fieldIndex("Type1"), text = t.fieldIndex("RulText");
    if (del < 0 || type < 0 || type1 < 0 || text < 0)
        return RuleSet();
    QVector<Rule> rules;
    rules.reserve(t.rowCount());
    for (int r = 0; r < t.rowCount(); ++r)
        rules.append({t.value(r, del).toBool(), qint16(t.value(r, type).toInt()),
                      qint16(t.value(r, type1).toInt()), t.value(r, text).toByteArray()});
    return RuleSet(rules);
}

QByteArray ParseToAddress(const QByteArray &raw)
{
    const qsizetype at = raw.indexOf("\r\nTo:");
    if (at < 0)
        return QByteArray();
    const qsizetype start = at + 5;
    qsizetype end = raw.indexOf("\r\n", start);
    if (end < 0)
        end = raw.size();
    const QByteArray line = raw.mid(start, end - start);
    const qsizetype open = line.indexOf('<');
    if (open >= 0) {
        const qsizetype close = line.indexOf('>');
        // A missing '>' gives -1, so an unclosed bracket yields the empty text, just as a '>'
        // before the '<' does.
        if (close < open)
            return QByteArray();
        return line.mid(open + 1, close - open - 1);
    }
    qsizetype b = 0, e = line.size();
    while (b < e && isBlank(line.at(b)))
        ++b;
    while (e > b && isBlank(line.at(e - 1)))
        --e;
    return line.mid(b, e - b);
}

QByteArray NetworkOfAddress(const QByteArray &address)
{
    if (address.contains(':'))
        return Ipv6Network(address);
    QByteArray rest = address, network;
    for (int i = 0; i < 3; ++i) {
        const qsizetype dot = rest.indexOf('.');
        if (dot < 0)
            break;   // no dot left: the remaining pieces are empty
        network += rest.left(dot + 1);
        rest.remove(0, dot + 1);
    }
    network.chop(1);
    return network;
}

bool IsListedIp(const AppCore &app, const QByteArray &address)
{
    const MemTable &ip = app.lists.IPList;
    if (!app.settings.IPSave_Checked || !ip.isOpen())
        return false;
    // Without IPLan_Checked, the whole address must match IPADR; with it, the network is looked up
    // in IPLAN.
    if (!app.settings.IPLan_Checked)
        return ip.locate("IPADR", address) >= 0;
    return ip.locate("IPLAN", NetworkOfAddress(address)) >= 0;
}

QByteArray HeaderCharsetOf(const QByteArray &raw)
{
    const qsizetype at = raw.indexOf("charset");
    if (at < 0)
        return QByteArray();
    // Adding eight skips "charset" and the character after it, so "charset=koi8-r" gives "koi8-r".
    // Near the end of the text, fewer than six characters come back.
    return raw.mid(at + 8, 6);
}

} // namespace qf
