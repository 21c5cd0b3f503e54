// Scan and grid test helpers.
#include "ScanFixtures.h"

#include "app/ThumbView.h"
#include "base/ByteWriter.h"

#include <QTest>

#include <stdexcept>

namespace pixmend::test {

// Makes the inputs of the scan tests as bytes and records, and wires a main window to a scan that
// can be scripted. MakeJpeg encodes a picture and WithExif splices a hand-built TIFF block into
// such a file, while MakeRecord fills a scanner record without any scan. TScriptedScan::Function
// turns a list of calls into a function that ScanWith installs in the form before clicking Scan;
// the form then runs it and gets the records through its own callback. ShowForm has to come before
// CellCentre is used for mouse events, as it lays the cells out for the exposed window.
std::optional<TDecoded> DecodeFile(const QString& path) {
    const QByteArray bytes = ReadAll(path);
    return DecodeJpeg(std::span(reinterpret_cast<const Byte*>(bytes.constData()),
                                static_cast<std::size_t>(bytes.size())));
}

std::vector<Byte> MakeJpeg(int width, int height, TPattern pattern) {
    TEncodeOptions options;
    options.Width = width;
    options.Height = height;
    options.LumaH = 2;
    options.LumaV = 1;
    options.Quality = 80;
    options.Pattern = pattern;
    // The buffer takes three bytes a pixel, 9216 for 64 x 48. Both sizes are widened before they
    // are multiplied, so a large picture does not overflow int.
    if (pattern == TPattern::Flat) {
        // Quicker than the generated patterns for the large pictures.
        const std::vector<Byte> grey(
            static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0x80);
        return EncodeRgb(grey, options);
    }
    return EncodeJpeg(options);
}

namespace {

struct TTiffEntry {
    Word Tag = 0;
    Word Type = 0; // 2 ASCII, 3 SHORT, 4 LONG
    // Counts values, not bytes: one SHORT has Count 1 and two bytes of Data. Data is already in
    // big-endian order.
    Cardinal Count = 0;
    std::vector<Byte> Data;
};

// The closing zero byte belongs to the count, so "X100" gives Count 5 and no longer fits into the
// entry itself.
TTiffEntry Ascii(Word tag, const std::string& text) {
    std::vector<Byte> data(text.begin(), text.end());
    data.push_back(0);
    return {tag, 2, static_cast<Cardinal>(data.size()), data};
}

void PutU32BE(TByteWriter& out, Cardinal v) {
    out.PutU16BE(static_cast<Word>(v >> 16));
    out.PutU16BE(static_cast<Word>(v & 0xFFFF));
}

// One IFD at offset start of the TIFF block, its long values right behind it.
std::vector<Byte> Ifd(const std::vector<TTiffEntry>& entries, std::size_t start) {
    TByteWriter out;
    // Two bytes for the number of entries, 12 for each entry and 4 for the link to the next IFD:
    // with start 8 and two entries the long values begin at 8 + 2 + 24 + 4 = 38.
    std::size_t dataOffset = start + 2 + 12 * entries.size() + 4;
    TByteWriter data;
    out.PutU16BE(static_cast<Word>(entries.size()));
    for (const TTiffEntry& entry : entries) {
        out.PutU16BE(entry.Tag);
        out.PutU16BE(entry.Type);
        PutU32BE(out, entry.Count);
        // TIFF keeps a value of up to four bytes in the entry in place of an offset, aligned to
        // the left: the SHORT 480 becomes 01 E0 00 00.
        if (entry.Data.size() <= 4) {
            std::vector<Byte> inline4 = entry.Data;
            inline4.resize(4, 0);
            out.PutBytes(inline4);
        } else {
            PutU32BE(out, static_cast<Cardinal>(dataOffset + data.Size()));
            data.PutBytes(entry.Data);
            // Keeps the next value at an even offset, as TIFF asks. The filler byte is not part of
            // the entry's Count.
            if (data.Size() % 2 != 0) {
                data.Put(0);
            }
        }
    }
    PutU32BE(out, 0);
    out.PutBytes(data.Bytes());
    return out.Take();
}

} // namespace

// The file must begin with its two-byte SOI. Entries are added in ascending tag order, which TIFF
// requires within an IFD, so a new field has to go in at its place.
std::vector<Byte> WithExif(const std::vector<Byte>& jpeg, const TExifSpec& spec) {
    std::vector<TTiffEntry> ifd0;
    std::vector<TTiffEntry> exif;
    if (spec.Model) {
        ifd0.push_back(Ascii(0x0110, *spec.Model));
    }
    if (spec.DateTime) {
        ifd0.push_back(Ascii(0x0132, *spec.DateTime));
    }
    if (spec.Width) {
        TByteWriter v;
        PutU32BE(v, *spec.Width);
        exif.push_back({0xA002, 4, 1, v.Take()});
    }
    if (spec.Height) {
        TByteWriter v;
        v.PutU16BE(*spec.Height);
        exif.push_back({0xA003, 3, 1, v.Take()});
    }
    const bool withExifIfd = !exif.empty();
    if (withExifIfd) {
        // The offset is not known before the first IFD has been measured; four zero bytes hold its
        // place. The entry must stay the last one, because back() fills it in below.
        ifd0.push_back({0x8769, 4, 1, {0, 0, 0, 0}});
    }
    std::vector<Byte> first = Ifd(ifd0, 8);
    if (withExifIfd) {
        TByteWriter pointer;
        // The Exif IFD follows the first one. With only a width given, the first IFD takes 2 + 12
        // + 4 = 18 bytes and the pointer is 8 + 18 = 26.
        PutU32BE(pointer, static_cast<Cardinal>(8 + first.size()));
        ifd0.back().Data = pointer.Take();
        // The pointer has four bytes as the placeholder had, so the second build has the same
        // length and the offset stays right.
        first = Ifd(ifd0, 8);
    }
    TByteWriter tiff;
    tiff.PutText("MM");
    tiff.PutU16BE(42);
    PutU32BE(tiff, 8);
    tiff.PutBytes(first);
    if (withExifIfd) {
        tiff.PutBytes(Ifd(exif, tiff.Size()));
    }

    TByteWriter out;
    out.PutBytes(std::span(jpeg).first(2));
    out.Put(0xFF);
    out.Put(0xE1);
    // The segment length counts its own two bytes, the six of the Exif mark and the TIFF block,
    // but not the marker. It is a 16-bit field, so the block may have 65527 bytes at most.
    out.PutU16BE(static_cast<Word>(2 + 6 + tiff.Size()));
    // The length is given because the text holds zero bytes; without it the view would end after
    // "Exif".
    out.PutText(std::string_view("Exif\0\0", 6));
    out.PutBytes(tiff.Bytes());
    out.PutBytes(std::span(jpeg).subspan(2));
    return out.Take();
}

TBulkImageInfo MakeRecord(const std::string& fileName, const std::vector<Byte>* mainImage,
                          Integer width, Integer height,
                          const std::vector<TThumbSize>& thumbnails) {
    TBulkImageInfo info;
    info.Filename = fileName;
    // Without an image the width and height passed in are ignored, and the record keeps its
    // defaults for them.
    if (mainImage != nullptr) {
        info.MainImage = std::make_unique<TMemoryStream>(*mainImage);
        info.MainImageStatus = vxIdentical;
        info.ExifRemoved = false;
        info.FileSize = static_cast<Cardinal>(mainImage->size());
        info.Width = width;
        info.Height = height;
    }
    for (const TThumbSize& size : thumbnails) {
        TThumbnail thumbnail;
        thumbnail.ImageWidth = size.Width;
        thumbnail.ImageHeight = size.Height;
        thumbnail.ImageSize = size.Size;
        thumbnail.ImageContents =
            std::make_unique<TMemoryStream>(std::vector<Byte>(size.Size, 0xAB));
        info.ListThumbnail.push_back(std::move(thumbnail));
    }
    info.NumThumbnail = static_cast<Integer>(info.ListThumbnail.size());
    return info;
}

TMainForm::TBulkScanFunction TScriptedScan::Function() {
    // The function holds a pointer to this object, which must therefore outlive each form it is
    // installed in, or at least that form's last scan.
    return [this](const std::string& location, bool scanSubDir, Integer maxFile, Integer initSkip,
                  const TBulkRecoverCallback& callback) -> Integer {
        ++Runs;
        Location = location;
        ScanSubDir = scanSubDir;
        MaxFile = maxFile;
        InitSkip = initSkip;
        for (std::size_t i = 0; i < Calls.size(); ++i) {
            if (BeforeCall) {
                BeforeCall(i);
            }
            // The record is made anew for each call, so the same script can run repeatedly
            // although a record owns its streams and cannot be copied.
            const TBulkImageInfo record = Calls[i].Record ? Calls[i].Record() : TBulkImageInfo{};
            Integer stop = 0;
            callback(Calls[i].ImageNum, record, stop);
            if (AfterCall) {
                AfterCall(i, stop);
            }
            // AfterCall has already seen the stop request. Leaving here skips the remaining calls,
            // Failure and Result.
            if (stop != 0) {
                return -2;
            }
        }
        // Thrown only after all calls, so the form has the records by then.
        if (Failure) {
            throw std::runtime_error(*Failure);
        }
        return Result;
    };
}

void TScanFormFixture::SetUp() {
    TSettingsFixture::SetUp();
    ASSERT_TRUE(fScanDir.isValid());
    fUnit.DateSeparator = QStringLiteral("/");
    // Stored before the form is built, so its constructor already finds it.
    fStore.WriteString("Settings", "FileExtension", "JPG");
    fForm = std::make_unique<TMainForm>(fUnit);
    fForm->edFolder->SetText(fScanDir.path());
}

void TScanFormFixture::TearDown() {
    // The form works on fUnit and the settings, so it goes before the base class tears down.
    fForm.reset();
    TSettingsFixture::TearDown();
}

void TScanFormFixture::ScanWith(TScriptedScan& scan) {
    fForm->BulkScanFunction = scan.Function();
    fForm->btnScanJPEGClick();
}

void TScanFormFixture::ShowForm() {
    fForm->resize(900, 600);
    fForm->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fForm.get()));
    fForm->ThumbView->UpdateCoords();
}

QPoint TScanFormFixture::CellCentre(Integer idx) const {
    const QRect cell = fForm->ThumbView->CellRect(idx);
    // CellRect counts from the grid's viewport, while mouse events are sent to the window.
    return fForm->ThumbView->viewport()->mapTo(fForm.get(), cell.center());
}

} // namespace pixmend::test
