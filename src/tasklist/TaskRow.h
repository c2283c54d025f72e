#pragma once

#include <QString>

// One task row's data, moved between the list and the record by TMainForm::GetTaskRow and
// TMainForm::SetTaskRow. The numbers are never stored in the list: they are parsed from their
// texts each time the row is read.
struct ltvItemData
{
    QString InputFile;  // caption: the input's full path as it was added
    QString LengthText; // sub-item 0: duration as time text
    QString SizeText;   // sub-item 1: "640x480", or "x" without a video stream
    QString Status;     // sub-item 2
    QString BaseName;   // sub-item 3: file name without folder and extension
    QString Reserved4;
    QString Reserved5;
    QString Reserved6;
    QString Reserved7;
    QString Reserved8;
    QString Reserved9;
    double Duration = 0; // TimeTextToSeconds(LengthText)
    double ReservedValue5 = 0;
    double ReservedValue6 = 0;
    double ReservedValue7 = 0;
    double ReservedValue8 = 0;
    double ReservedValue9 = 0;
};

// The row-field selector: which part of a row GetTaskRow and SetTaskRow touch.
enum RowField : int
{
    rfAll = -2,
    rfInputFile = -1,
    rfLength = 0,
    rfSize = 1,
    rfStatus = 2,
    rfBaseName = 3,
    rfReserved4 = 4,
    rfReserved5 = 5,
    rfReserved6 = 6,
    rfReserved7 = 7,
    rfReserved8 = 8,
    rfReserved9 = 9,
};

// Number of sub-items every row carries (0 to 9); only 0 to 2 have a column.
inline constexpr int TaskRowSubItems = 10;

// Status texts of a row.
namespace RowStatus {
inline const QString OK = QStringLiteral("OK");
inline const QString Converting = QStringLiteral("Converting");
inline const QString WaitingForJoining = QStringLiteral("Waiting for joining");
inline const QString Joining = QStringLiteral("Joining");
inline const QString Stop = QStringLiteral("Stop");
inline const QString Complete = QStringLiteral("Complete");
inline const QString Failed = QStringLiteral("Failed");
} // namespace RowStatus
