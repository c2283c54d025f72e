#include "tasklist/MediaInfoDll.h"

#include <QFileInfo>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <string>
#include <strings.h>

// The library's C functions (libmediainfo exports them under these names for wide strings).
// They are declared here rather than through MediaInfoDLL.h, whose wrapper loads the library
// at run time into function pointers of its own.
extern "C" {
void* MediaInfo_New();
void MediaInfo_Delete(void* handle);
std::size_t MediaInfo_Open(void* handle, const wchar_t* file);
void MediaInfo_Close(void* handle);
const wchar_t* MediaInfo_Get(void* handle, int streamKind, std::size_t streamNumber,
                             const wchar_t* parameter, int infoKind, int searchKind);
}

namespace {

constexpr int infoText = 1;   // ask for the parameter's value
constexpr int searchName = 0; // look the parameter up by its name

} // namespace

MediaInfoDll::MediaInfoDll() : m_handle(MediaInfo_New()) {}

MediaInfoDll::~MediaInfoDll()
{
    if (!m_handle)
        return;
    close();
    MediaInfo_Delete(m_handle);
}

bool MediaInfoDll::open(const QString& path)
{
    if (!m_handle)
        return false;
    close();
    const std::wstring wide = path.toStdWString();
    m_open = true; // the library keeps state after a failed open too; close() clears it
    return MediaInfo_Open(m_handle, wide.c_str()) != 0;
}

QString MediaInfoDll::get(MediaStream stream, std::size_t streamNumber,
                          const QString& parameter) const
{
    if (!m_handle)
        return {};
    const std::wstring name = parameter.toStdWString();
    const wchar_t* value = MediaInfo_Get(m_handle, static_cast<int>(stream), streamNumber,
                                         name.c_str(), infoText, searchName);
    return value ? QString::fromWCharArray(value) : QString();
}

void MediaInfoDll::close()
{
    if (m_handle && m_open)
        MediaInfo_Close(m_handle);
    m_open = false;
}

MediaFacts readMediaFacts(const QString& path)
{
    MediaFacts facts;
    if (!QFileInfo(path).isFile())
        return facts;
    MediaInfoDll info;
    info.open(path);
    facts.durationMs = info.get(MediaStream::General, 0, QStringLiteral("PlayTime"));
    if (facts.durationMs.isEmpty())
        facts.durationMs = info.get(MediaStream::General, 0, QStringLiteral("Duration"));
    facts.width = info.get(MediaStream::Video, 0, QStringLiteral("Width"));
    facts.height = info.get(MediaStream::Video, 0, QStringLiteral("Height"));
    info.close();
    return facts;
}

namespace {

bool isUtf8(const char* codeset)
{
    return codeset && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0);
}

} // namespace

bool useUtf8CharacterType()
{
    std::setlocale(LC_ALL, "");
    if (isUtf8(nl_langinfo(CODESET)))
        return false;
    // LC_ALL overrides every category: hand its value to the other categories one by one,
    // so that only the character type changes.
    const char* all = std::getenv("LC_ALL");
    if (all && *all) {
        const std::string value = all;
        for (const char* category :
             {"LC_COLLATE", "LC_MESSAGES", "LC_MONETARY", "LC_NUMERIC", "LC_TIME", "LC_PAPER",
              "LC_NAME", "LC_ADDRESS", "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION"})
            setenv(category, value.c_str(), 1);
        unsetenv("LC_ALL");
    }
    setenv("LC_CTYPE", "C.UTF-8", 1);
    std::setlocale(LC_ALL, "");
    return isUtf8(nl_langinfo(CODESET));
}
