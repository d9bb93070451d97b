/*
 * Changes the filter's own tables from what the user marks in the statistics table (RxMD1):
 * subject-contains delete rules, the black/white sender list, the skip list of Message-IDs, and
 * learning from rows. SendersToList and LearnRows both work through learning::LearnRow and save
 * the learning once at the end, and only when at least one row was handled or learned. RowsToLearn
 * picks the rows that LearnRows is then given. Every function does nothing, and returns its empty
 * value, while the table it writes is closed.
 */
#include "review/logic/ListActions.h"

#include "data/MemTable.h"
#include "data/TableDefs.h"
#include "editors/logic/SenderRows.h"
#include "engine/AppCore.h"
#include "engine/RuleMatcher.h"
#include "platform/Codec.h"

#include <algorithm>

namespace qf {

namespace {

// Bytes up to and including the space count as blank, so tabs, CR, LF and NUL are trimmed alike.
bool isBlankOrControl(char c) { return uchar(c) <= ' '; }

} // namespace

void AddSubjectRule(MemTable &rules, const QByteArray &text)
{
    if (!rules.isOpen())
        return;
    // Both sides are compared upper-cased and in the form storedText gives for RulText, so a rule
    // whose letters differ only in case is not added twice.
    const QByteArray wanted = UpperCaseWin1251(rules.storedText("RulText", text));
    // Only subject-contains rules (Type 0, Type1 0) count as duplicates; a rule of another kind
    // with the same text does not stop the new one.
    for (int r = 0; r < rules.rowCount(); ++r) {
        if (rules.integer(r, "Type") == 0 && rules.integer(r, "Type1") == 0
            && UpperCaseWin1251(rules.text(r, "RulText")) == wanted)
            return;
    }
    const int r = rules.appendRow();
    rules.setValue(r, "Del", true);
    rules.setValue(r, "Type", 0);
    rules.setValue(r, "Type1", 0);
    rules.setValue(r, "RulText", text);
}

void AddRulesFromSubject(MemTable &rules, const QByteArray &subject)
{
    // A run of ten spaces adds one rule of exactly ten spaces, and the subject is cut at that run,
    // so only the text before it gives words.
    static const QByteArray tenSpaces(10, ' ');
    const int run = subject.indexOf(tenSpaces);
    if (run >= 0)
        AddSubjectRule(rules, tenSpaces);
    QByteArray rest = run >= 0 ? subject.left(run) : subject;
    int from = 0, to = int(rest.size());
    while (from < to && isBlankOrControl(rest[from]))
        ++from;
    while (to > from && isBlankOrControl(rest[to - 1]))
        --to;
    rest = rest.mid(from, to - from);
    // After trimming, four bytes or fewer give no word rules: "  Цены  " trims to "Цены" (4) and
    // stops here.
    if (rest.size() <= 4)
        return;
    // The capitals А, Е, У, Ы, Ю, Я: a crude cut of a Russian case ending.
    static const QByteArray endings = w("АЕУЫЮЯ");
    // Words are split on single spaces, so a double space gives an empty word, which is skipped.
    // Example: "Скидка" ends in "а", which upper-cases to "А", so it is cut to "Скидк" (5 bytes)
    // and added.
    for (QByteArray word : rest.split(' ')) {
        if (word.isEmpty())
            continue;
        if (endings.contains(UpperCaseWin1251(word.right(1)).at(0)))
            word.chop(1);
        if (word.size() > 4)
            AddSubjectRule(rules, word);
    }
}

int SendersToList(AppCore &app, bool black)
{
    MemTable &bw = app.lists.BWList;
    MemTable &stat = app.RxMD1;
    if (!bw.isOpen())
        return 0;
    QVector<int> handled;
    for (int r : stat.visibleRows()) {
        if (!stat.boolean(r, "DEL"))
            continue;
        const QByteArray address = stat.text(r, "FROM_EMAIL");
        // The sender is matched by the address as the bl_adress column would store it.
        const int entry = bw.locate("bl_adress", bw.storedText("bl_adress", address));
        if (entry >= 0) {
            bw.setValue(entry, "BL_DEL", black);
            // The renewal date is written only when the table has that column.
            if (hasSenderDate(bw))
                bw.setValue(entry, "BL_DATA", app.TodayDayNumber);
        } else {
            AddSender(bw, stat.text(r, "FROM_NAME"), address, black, app.TodayDayNumber);
        }
        if (app.settings.sLearn_Checked)
            learning::LearnRow(app, learning::RowKey(stat.text(r, "IDMESS"), address, stat.text(r, "SUBJECT")),
                               black ? learning::Kind::Spam : learning::Kind::Ham);
        // Row numbers are collected, not deleted here, because deleting inside the loop would
        // shift the rows visibleRows still has to give.
        handled.append(r);
    }
    // Removed from the last, so the row numbers still to come stay valid.
    std::sort(handled.begin(), handled.end(), std::greater<int>());
    for (int r : handled)
        stat.deleteRow(r);
    if (!handled.isEmpty())
        app.saveLearning();
    return int(handled.size());
}

int LearnRows(AppCore &app, const QVector<int> &rows, bool spam)
{
    const MemTable &stat = app.RxMD1;
    int learned = 0;
    for (int r : rows) {
        // Row numbers outside the table are skipped and are not counted.
        if (r < 0 || r >= stat.rowCount())
            continue;
        const QByteArray key = learning::RowKey(stat.text(r, "IDMESS"), stat.text(r, "FROM_EMAIL"), stat.text(r, "SUBJECT"));
        // Only rows that LearnRow reports as learned are counted.
        if (learning::LearnRow(app, key, spam ? learning::Kind::Spam : learning::Kind::Ham))
            ++learned;
    }
    if (learned > 0)
        app.saveLearning();
    return learned;
}

QVector<int> RowsToLearn(const AppCore &app, int currentRow)
{
    const MemTable &stat = app.RxMD1;
    QVector<int> rows;
    for (int r : stat.visibleRows())
        if (stat.boolean(r, "DEL"))
            rows.append(r);
    // The current row is used only when no visible row is ticked; a current row of -1 gives an
    // empty list.
    if (rows.isEmpty() && currentRow >= 0)
        rows.append(currentRow);
    return rows;
}

int SkipEntry(const MemTable &kept, const QByteArray &messageId)
{
    if (!kept.isOpen())
        return -1;
    return kept.locate("UIDMESS", kept.storedText("UIDMESS", messageId));
}

bool ToggleSkip(MemTable &kept, const QByteArray &messageId)
{
    if (!kept.isOpen())
        return false;
    // An existing entry is removed and nothing is added, so two calls in a row put the list back
    // as it was.
    const int entry = SkipEntry(kept, messageId);
    if (entry >= 0) {
        kept.deleteRow(entry);
        return false;
    }
    kept.setValue(kept.appendRow(), "UIDMESS", messageId);
    return true;
}

} // namespace qf
