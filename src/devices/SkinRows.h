#pragma once

#include <Qt>

namespace station::devices {

// Model roles of list rows drawn from skin templates: the row's template ("item.title" or
// "default"), its height, and its named sub-items as a QVariantMap of name to text.
enum SkinRowRole {
    TemplateRole = Qt::UserRole + 100,
    RowHeightRole,
    SubItemsRole,
    RecordIdRole,  // the Config ID behind a configuration row
};

inline constexpr int kTitleRowHeight = 28;

}  // namespace station::devices
