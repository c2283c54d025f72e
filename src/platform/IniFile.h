#pragma once

#include <QString>

#include <memory>
#include <optional>

// An INI file read and written with the semantics of the Windows profile-string functions:
// sections and keys match without regard to case and the first match wins; values are trimmed,
// lose one pair of enclosing quotes ("..." or '...'), and at most 2047 characters are read;
// integers are decimal or hexadecimal with a "0x" or "$" prefix; booleans are integers (non-zero
// is true) written as "1" and "0"; a key present with an empty value reads as empty text, but
// as the default when read as a number. Lines starting with ";" are comments. The file is UTF-8
// (a BOM is allowed); bytes that are no text never stop the lines around them from reading.
//
// A value that would not read back as written (blanks at its ends, or enclosed in quotes) is
// written inside double quotes, so that every value reads back unchanged. A value, key or
// section holding a line break cannot be stored and is refused like a failed write.
//
// Only a regular file is read: a pipe or a device (or a link to one) reads as a missing file,
// and a write to it fails. Of a file larger than kMaxSettingsFileBytes (4 MiB) the whole lines
// of its first 4 MiB are read; a write to it fails, since it would lose the rest.
//
// The file is opened for each call and closed again: nothing stays open. A write keeps every
// other line of the file as it was and replaces the file atomically (a temporary file beside
// it, then a rename), so a crash or a full disk never leaves it half written. A write that
// cannot be done throws PlaitError("Unable to write to <path>").
//
// A second, read-only file may stand behind the first: a key that the first file lacks (its
// file, section or key missing) is read from the second before the caller's default applies.
// Writes go to the first file only.
//
// An IniFile made with Writes::Dropped reads as any other and takes every storable write
// without touching the file: the program's preferences, when they could not be read whole at
// start-up, are left as they are (the user was told so) instead of being written over with
// the values of a run that never saw them.
class IniFile
{
public:
    enum class Writes
    {
        Stored,
        Dropped
    };

    explicit IniFile(QString path, QString defaultsPath = QString(),
                     Writes writes = Writes::Stored);

    const QString& path() const { return m_path; }

    QString readString(const QString& section, const QString& key, const QString& def) const;
    int readInteger(const QString& section, const QString& key, int def) const;
    bool readBool(const QString& section, const QString& key, bool def) const;

    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInteger(const QString& section, const QString& key, int value);
    void writeBool(const QString& section, const QString& key, bool value);

private:
    std::optional<QString> readValue(const QString& section, const QString& key) const;

    QString m_path;
    QString m_defaultsPath;
    Writes m_writes = Writes::Stored;
};

// The keys of one INI file, read and parsed once, for any number of look-ups in memory. The
// reads follow IniFile's rules exactly (IniFile's own reads go through this class); they see
// the file as it was when the snapshot was taken. A missing or unreadable file is empty.
// Reading a file costs one pass over its bytes; a value is decoded only when it is looked up.
class IniSnapshot
{
public:
    explicit IniSnapshot(const QString& path);
    ~IniSnapshot();
    IniSnapshot(const IniSnapshot&) = delete;
    IniSnapshot& operator=(const IniSnapshot&) = delete;

    QString readString(const QString& section, const QString& key, const QString& def) const;
    int readInteger(const QString& section, const QString& key, int def) const;
    bool readBool(const QString& section, const QString& key, bool def) const;
    // The value as a read returns it, or nothing when the section or the key is missing.
    std::optional<QString> readValue(const QString& section, const QString& key) const;

private:
    struct Data;
    std::unique_ptr<Data> m_d;
};

// Whether IniFile can store a value so that it reads back unchanged: every value but one
// holding a line break (CR or LF), which would split its line.
bool isStorableIniValue(const QString& value);

// The integer rule of the profile functions: optional sign, then decimal digits or a "0x"/"$"
// hexadecimal number. Returns false for anything else, the empty text included.
bool parseIniInteger(const QString& text, int& value);
