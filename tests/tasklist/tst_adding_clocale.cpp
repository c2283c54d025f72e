// Run under LC_ALL=C: the start-up switches the character type to UTF-8 before QApplication,
// so inputs whose paths hold letters outside ASCII are probed and added all the same.
#include "Clips.h"
#include "ScriptedPlatform.h"
#include "TestProgramDir.h"
#include "app/Main.h"
#include "app/StartUp.h"
#include "tasklist/InputRules.h"
#include "tasklist/MediaInfoDll.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <clocale>
#include <cstdlib>
#include <langinfo.h>

class TestAddingCLocale : public QObject
{
    Q_OBJECT

public:
    QByteArray startCodeset;    // the character set the environment gave
    bool switched = false;      // what useUtf8CharacterType() said
    QByteArray switchedCodeset; // the character set right after it, before QApplication

private slots:
    void characterTypeOnly()
    {
        if (qgetenv("LC_ALL") != "C" && startCodeset.toUpper() != "ANSI_X3.4-1968")
            QSKIP("meant to run under LC_ALL=C (as CTest runs it)");
        QVERIFY(switched);
        QCOMPARE(switchedCodeset, QByteArray("UTF-8"));
        QCOMPARE(QByteArray(nl_langinfo(CODESET)), QByteArray("UTF-8"));
        // The other categories keep what the environment said.
        QCOMPARE(QByteArray(std::setlocale(LC_NUMERIC, nullptr)), QByteArray("C"));
        QCOMPARE(QByteArray(std::setlocale(LC_TIME, nullptr)), QByteArray("C"));
        QCOMPARE(qgetenv("LC_CTYPE"), QByteArray("C.UTF-8"));
    }

    void nonAsciiPathIsAdded()
    {
        QTemporaryDir clips;
        const QString folder = clips.filePath(QStringLiteral("\u00e9t\u00e9 \"2024\""));
        QVERIFY(QDir().mkpath(folder));
        const QString file =
            folder + QStringLiteral("/it's a \"clip\" \u00f1and\u00fa \u0416\u0443\u043a.avi");
        QString error;
        QVERIFY2(makeClip(file, {}, &error), qPrintable(error));

        const MediaFacts facts = readMediaFacts(file);
        QCOMPARE(facts.width, QStringLiteral("160"));
        QCOMPARE(facts.height, QStringLiteral("120"));

        ScriptedPlatform platform;
        TestProgramDir dir;
        Program program(dir.path(), {file, folder}, platform);
        TMainForm& w = *program.MainForm;
        QCOMPARE(w.rowCount(), 1); // the folder's copy was asked about and refused (No)
        ltvItemData row;
        w.GetTaskRow(0, rfAll, row);
        QCOMPARE(row.InputFile, file);
        QCOMPARE(row.SizeText, QStringLiteral("160x120"));
        QVERIFY(row.Duration > 0.9);
        QCOMPARE(platform.messages(),
                 QStringList({QStringLiteral("This file has been added to the Task List "
                                             "already. Are you sure to add it again?")}));
    }
};

int main(int argc, char** argv)
{
    TestAddingCLocale test;
    std::setlocale(LC_ALL, "");
    test.startCodeset = nl_langinfo(CODESET);
    std::setlocale(LC_ALL, "C");
    // As the program's main() does, before QApplication.
    test.switched = useUtf8CharacterType();
    test.switchedCodeset = nl_langinfo(CODESET);
    QApplication app(argc, argv);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_adding_clocale.moc"
