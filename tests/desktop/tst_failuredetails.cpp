// The "Details" part of a failed encoder run's notice: what it holds, and the desktop's box
// that shows it selectable and copyable beside the one-line notice.
#include "job/RunDetails.h"
#include "platform/QtPlatform.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

class tst_FailureDetails : public QObject
{
    Q_OBJECT

private slots:
    void detailsText_data();
    void detailsText();
    void boxShowsDetails();
};

// Each row gives how the encoder ended, its last output lines and the whole expected text. A
// signal gets its own sentence, no lines show as "(none)", and an exit status of -1 leaves out the
// sentence about the end.
void tst_FailureDetails::detailsText_data()
{
    QTest::addColumn<ProcessExit>("exit");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("text");
    // The expected heading, with a blank line after it: the program's path, one space, then the
    // arguments without the outer spaces that detailsText passes with them.
    const QString command =
        QStringLiteral("Command line:\n/opt/p/asapi.dll \"/v/a b.avi\" -o \"/t/0.avi\"\n\n");
    QTest::newRow("exit status")
        << ProcessExit{ProcessExit::Kind::Exited, 1}
        << QStringList{"Pos: 1.0s", "asapi.dll: cannot write /t/0.avi: No space left on device"}
        << command + "The encoder ended with exit status 1.\n\nIts last lines:\n"
                     "Pos: 1.0s\nasapi.dll: cannot write /t/0.avi: No space left on device";
    QTest::newRow("signal") << ProcessExit{ProcessExit::Kind::Killed, 9} << QStringList()
                            << command +
                                   "The encoder was ended by signal 9.\n\nIts last lines:\n(none)";
    // Status -1 with Kind::Exited: the text goes straight from the command line to the last lines.
    QTest::newRow("status unknown") << ProcessExit{ProcessExit::Kind::Exited, -1}
                                    << QStringList{"x"} << command + "Its last lines:\nx";
}

void tst_FailureDetails::detailsText()
{
    QFETCH(ProcessExit, exit);
    QFETCH(QStringList, lines);
    QFETCH(QString, text);
    QCOMPARE(encoderRunDetails(QStringLiteral("/opt/p/asapi.dll"),
                               QStringLiteral(" \"/v/a b.avi\" -o \"/t/0.avi\" "), exit, lines),
             text);
}

// The box is modal and runs its own loop, so messageBoxWithDetails returns only once the box
// closes. The checks therefore run from a queued callback inside that loop.
void tst_FailureDetails::boxShowsDetails()
{
    QtPlatform platform;
    QWidget owner;
    owner.show();
    QString detailed;
    QString shownText;
    bool readOnly = false;
    bool selectable = false;
    // The zero timer fires once the box's loop serves events, while the box is the active modal
    // widget.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        shownText = box->text();
        detailed = box->detailedText();
        // The details sit in a QTextEdit inside the box. If there is none, both flags stay false
        // and the last two checks fail.
        if (auto* edit = box->findChild<QTextEdit*>()) {
            readOnly = edit->isReadOnly();
            selectable = edit->textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard);
        }
        // Clicking Ok ends the box's loop, so the call answers MsgAnswer::Ok.
        box->button(QMessageBox::Ok)->click();
    });
    QCOMPARE(platform.messageBoxWithDetails(&owner, QStringLiteral("The joining failed: no room."),
                                            QStringLiteral("Error"), MsgIcon::Error,
                                            QStringLiteral("Command line:\nasapi.dll -o x")),
             MsgAnswer::Ok);
    QCOMPARE(shownText, QStringLiteral("The joining failed: no room."));
    QCOMPARE(detailed, QStringLiteral("Command line:\nasapi.dll -o x"));
    QVERIFY(readOnly);
    QVERIFY(selectable);
}

QTEST_MAIN(tst_FailureDetails)
#include "tst_failuredetails.moc"
