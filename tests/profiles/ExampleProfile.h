/*
 * Supplies the profile text, in INI form with one section per dialog list, that the encoder-option
 * tests write to disk and use as the base for larger profiles.
 */
#pragma once

#include <QByteArray>

// A complete profile with one or a few choices per list, every box at its "Index" giving the
// MP3 encoder with variable bitrate. The sample rate is 44100.
inline QByteArray exampleProfile()
{
    // Each list section has Items, numbered CaptionN and valueN keys and Index. Some entries have
    // a caption but no value, such as the bitrates, the sample rate, Aspect position 0 and the MP3
    // and PCM codecs. The tests take those numbers from the dialog's typed text instead. The
    // richer profile in the tests replaces the exact text "[Section]\nItems=N\n", so this layout
    // must stay as it is: if that text changes, the replace finds nothing and leaves the profile
    // unchanged without any error.
    return QByteArrayLiteral("[Main]\n"
                             "Type=mp4\n"
                             "[Video Codec]\n"
                             "Items=1\nCaption0=mpeg4\nvalue0=mpeg4\nIndex=0\n"
                             "Description=Which video codec\n"
                             "[Video Size]\n"
                             "Items=1\nCaption0=640:480\nvalue0=640:480\nIndex=0\n"
                             "Description=How large\n"
                             "[Video Bitrate]\n"
                             "Items=1\nCaption0=800\nIndex=0\n"
                             "Description=How many kilobits\n"
                             "[Aspect]\n"
                             "Items=2\nCaption0=autoaspect\nCaption1=16:9\nvalue1=16:9\nIndex=0\n"
                             "[Audio Codec]\n"
                             "Items=3\nCaption0=MP3\nCaption1=PCM\nCaption2=ac3\nvalue2=ac3\n"
                             "Index=0\n"
                             "Description=Which audio codec\n"
                             "[MP3 Encode]\n"
                             "Items=1\nCaption0=vbr\nvalue0=vbr\nIndex=0\n"
                             "Description=Which MP3 mode\n"
                             "[VBR Quality]\n"
                             "Items=1\nCaption0=6\nvalue0=6\nIndex=0\n"
                             "[ABR CBR Bitrate]\n"
                             "Items=1\nCaption0=224\nvalue0=224\nIndex=0\n"
                             "[Audio Bitrate]\n"
                             "Items=1\nCaption0=128\nIndex=0\n"
                             "[Sample Rate]\n"
                             "Items=1\nCaption0=44100\nIndex=0\n"
                             "Description=Samples per second\n"
                             "[Channels]\n"
                             "Items=1\nCaption0=2\nvalue0=2\nIndex=0\n");
}
