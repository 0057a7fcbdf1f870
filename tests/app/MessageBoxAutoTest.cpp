// MessageBoxAuto: the caption, buttons and icon follow the text; the operator's answer comes back.
#include <QTest>

#include "common/Prompter.h"
#include "support/ScriptedPrompter.h"

using namespace station;

// Each request row sends one text through MessageBoxAutoRequest and then through MessageBoxAuto
// with a scripted answer, so the built request and the box actually shown are held to the same
// caption and flags.
class MessageBoxAutoTest : public QObject {
    Q_OBJECT
private slots:
    void request_data();
    void request();
    void textIsPassedUnchanged();
};

// The rows expect this rule: with flags 0, a text ending in an ASCII '?' gets caption 确认 and
// kYesNo|kIconQuestion, and any other text gets 信息 and kOk|kIconInformation. Nonzero flags are
// shown as given, even an icon with no buttons, while the caption still follows the text.
void MessageBoxAutoTest::request_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<uint>("flags");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<uint>("shownFlags");

    // The three texts differ only in how they end: an ASCII '?', a full-width '？', or no question
    // mark at all.
    const QString question = QStringLiteral("确定要删除当前记录?");
    const QString fullWidth = QStringLiteral("确定要删除当前记录？");
    const QString notice = QStringLiteral("保存成功。");

    QTest::newRow("question, yes")
        << question << 0u << mb::kIdYes << "确认" << (mb::kYesNo | mb::kIconQuestion);
    QTest::newRow("question, no") << question << 0u << mb::kIdNo << "确认"
                                  << (mb::kYesNo | mb::kIconQuestion);
    // Only the ASCII question mark makes a question.
    QTest::newRow("full-width question mark")
        << fullWidth << 0u << mb::kIdOk << "信息" << (mb::kOk | mb::kIconInformation);
    QTest::newRow("notice") << notice << 0u << mb::kIdOk << "信息"
                            << (mb::kOk | mb::kIconInformation);
    // The '?' here is not the last character, so the expected result is the notice form.
    QTest::newRow("question mark inside") << QStringLiteral("是否?继续") << 0u << mb::kIdOk
                                          << "信息" << (mb::kOk | mb::kIconInformation);
    QTest::newRow("question, own flags")
        << question << (mb::kOkCancel | mb::kIconWarning) << mb::kIdCancel << "确认"
        << (mb::kOkCancel | mb::kIconWarning);
    QTest::newRow("notice, own flags") << notice << (mb::kYesNoCancel | mb::kIconError) << mb::kIdNo
                                       << "信息" << (mb::kYesNoCancel | mb::kIconError);
    QTest::newRow("full-width, own flags")
        << fullWidth << (mb::kYesNo | mb::kIconQuestion) << mb::kIdYes << "信息"
        << (mb::kYesNo | mb::kIconQuestion);
    QTest::newRow("icon only") << question << mb::kIconWarning << mb::kIdOk << "确认"
                               << mb::kIconWarning;
}

void MessageBoxAutoTest::request() {
    QFETCH(QString, text);
    QFETCH(uint, flags);
    QFETCH(int, answer);
    QFETCH(QString, caption);
    QFETCH(uint, shownFlags);

    const MessageBoxRequest built = MessageBoxAutoRequest(text, flags);
    QCOMPARE(built.caption, caption);
    QCOMPARE(built.text, text);
    QCOMPARE(built.flags, shownFlags);

    // One queued answer and exactly one recorded ask, not marked as an error, show that
    // MessageBoxAuto asks once and returns what the operator chose; an answer left in the queue
    // would fail the last check.
    test::ScriptedPrompter prompter;
    prompter.answer(answer);
    QCOMPARE(MessageBoxAuto(prompter, text, flags), answer);
    QCOMPARE(prompter.asked().size(), 1);
    const test::ScriptedPrompter::Asked& asked = prompter.asked().first();
    QVERIFY(!asked.isError);
    QCOMPARE(asked.caption, caption);
    QCOMPARE(asked.text, text);
    QCOMPARE(asked.flags, shownFlags);
    QCOMPARE(prompter.pendingAnswers(), 0);
}

void MessageBoxAutoTest::textIsPassedUnchanged() {
    // Line breaks and spaces reach the box as written.
    const QString text = QStringLiteral("  第一行\n第二行 ?");
    test::ScriptedPrompter prompter;
    prompter.answer(mb::kIdYes);
    // Flags are left out here, so the default path is taken and the caption must be 确认.
    QCOMPARE(MessageBoxAuto(prompter, text), mb::kIdYes);
    QCOMPARE(prompter.texts(), QStringList{text});
    QCOMPARE(prompter.asked().first().caption, QStringLiteral("确认"));
}

QTEST_GUILESS_MAIN(MessageBoxAutoTest)
#include "MessageBoxAutoTest.moc"
