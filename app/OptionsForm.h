// The Options dialog: the file types a scan accepts, the suffix of embedded images, the scan's
// limits and two repair switches.
#pragma once

#include "base/Types.h"

#include <QDialog>
#include <QString>

#include <array>

class QCheckBox;
class QFrame;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QWidget;

namespace pixmend {

// One row of the file-type table.
struct TFileType {
    const char* Extension;
    const char* Description;
};

// The file types the dialog offers, in the order shown; "***" accepts every file.
inline constexpr std::array<TFileType, 16> FileTypeTable{{
    {"JPG", "JPEG"},
    {"CRW", "Canon Raw"},
    {"CR2", "Canon Raw"},
    {"NEF", "Nikon Raw"},
    {"PEF", "Pentax Raw"},
    {"RAF", "Fujifilm Raw"},
    {"X3F", "Sigma Raw"},
    {"ORF", "Olympus Raw"},
    {"SRF", "Sony Raw"},
    {"MRW", "Minolta Raw"},
    {"DCR", "Kodak Professional Camera Raw"},
    {"THM", "Thumbnail file (JPEG format)"},
    {"JPE", "JPEG file"},
    {"K25", "Kodak DC25 digital camera"},
    {"DNG", "Digital Negative"},
    {"***", "All Files"},
}};

class TfrmOptions : public QDialog {
    Q_OBJECT
public:
    // The columns of tlFileExt.
    enum TColumn { colSelected = 0, colExtension = 1, colDescription = 2 };

    explicit TfrmOptions(QWidget* parent = nullptr);

    // Shows the dialog modally; true when it was closed with OK.
    bool Execute();

    // The "Selected" value of a row of tlFileExt: "True" or "False".
    [[nodiscard]] QString SelectedText(Integer row) const;
    void SetSelected(Integer row, bool selected);
    // The "Extension" texts of the rows whose "Selected" is "True", in list order, joined by
    // commas.
    [[nodiscard]] QString SelectedExtensions() const;

    void FormCreate();
    void FormShow();
    void btnSelectAllClick();
    void btnUnSelectAllClick();
    void pcOptionsChange();

    QFrame* DialogButtons = nullptr;
    QFrame* DialogDivider = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnSelectAll = nullptr;
    QPushButton* btnUnSelectAll = nullptr;
    QTabWidget* pcOptions = nullptr;
    QWidget* tsFileExt = nullptr;
    QWidget* tsOptions = nullptr;
    QTableWidget* tlFileExt = nullptr;
    QLineEdit* edThumbSuffix = nullptr;
    QSpinBox* edMaxFileSize = nullptr;
    QSpinBox* edInitSkip = nullptr;
    QSpinBox* edMaxFile = nullptr;
    QCheckBox* chkRemoveGarbage = nullptr;
    QCheckBox* chkAppendEndOfImage = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildControls();
};

} // namespace pixmend
