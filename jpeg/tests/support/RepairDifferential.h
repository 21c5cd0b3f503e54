// The scanner's repair of one file run with the fast forms of the decoders and passes and with
// their straightforward forms, and the comparison of everything the two give back.
// Header-only: the repair fuzz target uses it too.
#pragma once

#include "jpeg/BulkRecover.h"
#include "jpeg/Pixmend.h"
#include "jpeg/tests/support/BulkRecoverProbe.h"
#include "jpeg/tests/support/PixmendProbe.h"

#include <sstream>
#include <string>
#include <vector>

namespace pixmend::test {

// Everything the repair of one file gives back and leaves in the engine.
struct TRepair {
    Integer ScanResult = 0;
    Integer DataOffset = 0;
    bool HasImage = false;
    std::vector<Byte> Image;
    TPoint From = NoPoint;
    TPoint To = NoPoint;
    std::string DoList;
    std::string RepairPoints;
    Integer BlockCount = 0;
};

inline std::string Describe(const TvxPMDoListRec& e) {
    std::ostringstream s;
    s << e.ActionCode << ' ' << e.StartSector << ' ' << e.NumSector << ' ' << e.StartMCU << ' '
      << e.ByteOffset << ' ' << int{e.NewByte} << ' ' << e.MAStartLine << ' ' << e.MAStartPixel
      << ' ' << e.MALineToMove << ' ' << e.MAPixelToMove << ' ' << e.MAReferenceLine << ' '
      << e.MAReferencePixel << ' ' << e.MAIsMoveForward << ' ' << e.MADeduceYCbCr << ' ' << e.MAYDC
      << ' ' << e.MACbDC << ' ' << e.MACrDC << ' ' << e.ABSector << ' ' << e.MBOffset << ' '
      << int{e.MBValue} << ' ' << e.RRIOffset << ' ' << int{e.RRIValue} << ' ' << e.MRIOffset << ' '
      << int{e.MRIValue} << ';';
    return s.str();
}

// The scanner's work on one file: the marker walk, then the repair loop with the realignment.
inline TRepair Repair(const std::vector<Byte>& file, bool referenceForms) {
    TRepair out;
    TBulkRecover scanner;
    TPixmend& engine = TBulkRecoverProbe::NewEngine(scanner);
    engine.Init();
    TPixmendProbe::ReferenceForms(engine) = referenceForms;
    out.ScanResult = engine.ScanJPEG(file, TPoint{0, 0}, out.DataOffset);
    if (out.ScanResult == 0) {
        const TMemoryStreamPtr image = TBulkRecoverProbe::AutoFix(scanner, file, out.From, out.To);
        out.HasImage = image != nullptr;
        if (image != nullptr) {
            out.Image.assign(image->Bytes().begin(), image->Bytes().end());
        }
    }
    for (Integer i = 0; i < engine.DoListNum; ++i) {
        out.DoList += Describe(engine.DoList[static_cast<std::size_t>(i)]);
    }
    std::ostringstream points;
    for (const TvxRepairPointInfo& p : TPixmendProbe::RepairPoints(engine)) {
        points << p.Offset << ' ' << int{p.Value} << ' ' << p.NumPixelChanges << ' '
               << p.AggPixelChanges << ';';
    }
    out.RepairPoints = points.str();
    out.BlockCount = engine.NumBlock();
    return out;
}

// Both forms agree; returns a description of the first difference.
inline std::string CompareRepairs(const std::vector<Byte>& file) {
    const TRepair fast = Repair(file, false);
    const TRepair reference = Repair(file, true);
    std::ostringstream s;
    if (fast.ScanResult != reference.ScanResult || fast.DataOffset != reference.DataOffset) {
        s << "marker walk " << reference.ScanResult << "/" << reference.DataOffset << " vs "
          << fast.ScanResult << "/" << fast.DataOffset;
    } else if (fast.DoList != reference.DoList) {
        s << "do-list\n  " << reference.DoList << "\n  " << fast.DoList;
    } else if (fast.RepairPoints != reference.RepairPoints) {
        s << "repair points differ";
    } else if (fast.HasImage != reference.HasImage || fast.Image != reference.Image) {
        s << "repaired image differs (" << reference.Image.size() << " vs " << fast.Image.size()
          << " bytes)";
    } else if (fast.From != reference.From || fast.To != reference.To) {
        s << "filler range differs";
    } else if (fast.BlockCount != reference.BlockCount) {
        s << "block count " << reference.BlockCount << " vs " << fast.BlockCount;
    }
    return s.str();
}

} // namespace pixmend::test
