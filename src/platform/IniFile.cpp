#include "platform/IniFile.h"

#include "platform/Errors.h"

#include <utility>

// Placeholder: reads give defaults, writes do nothing. Replaced by the real INI layer.
IniFile::IniFile(QString path) : m_path(std::move(path)) {}

QString IniFile::readString(const QString&, const QString&, const QString& def) const
{
    return def;
}

int IniFile::readInteger(const QString&, const QString&, int def) const
{
    return def;
}

bool IniFile::readBool(const QString&, const QString&, bool def) const
{
    return def;
}

void IniFile::writeString(const QString&, const QString&, const QString&) {}
void IniFile::writeInteger(const QString&, const QString&, int) {}
void IniFile::writeBool(const QString&, const QString&, bool) {}

bool parseIniInteger(const QString&, int&)
{
    return false;
}
