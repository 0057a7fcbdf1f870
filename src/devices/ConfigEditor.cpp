/*
 * Runs the configuration page's edit cycle over Config rows. It tracks three things: a state
 * (viewing, inserting or editing), the record the editors show, and an optional scope of device
 * IDs in view. Reads and writes go through ConfigRepository. After a save or delete, the same
 * change is mirrored into ConfigListModel rows and NetDeviceList entries. A cycle starts with
 * select, addNew or beginEdit and ends with post or cancel; postAndKeepEditing saves without
 * ending it.
 */
#include "devices/ConfigEditor.h"

#include <QRegularExpression>

#include "devices/ConfigListModel.h"
#include "devices/ConfigRepository.h"
#include "devices/NetDeviceList.h"

namespace station::devices {

namespace {
constexpr int kMachineCodeLength = 12;
constexpr int kMinAddr = 1;
constexpr int kMaxAddr = 99;
constexpr int kDefaultBrushBetween = 8;

// Only the shape is checked: an empty text and 07:30 pass, while 7:30 does not.
bool IsShiftTime(const QString& text) {
    static const QRegularExpression mask(QStringLiteral("^[0-9]{2}:[0-9]{2}$"));
    return text.isEmpty() || mask.match(text).hasMatch();
}
}  // namespace

ConfigEditor::ConfigEditor(ConfigRepository& repository, ConfigListModel& list, NetDeviceList& net,
                           QObject* parent)
    : QObject(parent), m_repository(repository), m_list(list), m_net(net) {}

void ConfigEditor::fillList() {
    for (const DeviceRecord& row : m_repository.all()) {
        m_list.DrawConfigRow(row.id, row.machine, row.name, row.addr, row.brushBetween,
                             row.morningStart, row.eveningStart);
    }
}

// With a scope, each ID costs one byId query, and only IDs still stored are counted. For example,
// scope {5, 9} with 9 deleted elsewhere gives 1.
int ConfigEditor::datasetCount() {
    if (!m_scope) {
        return m_repository.count();
    }
    int count = 0;
    for (qint64 id : std::as_const(*m_scope)) {
        count += m_repository.byId(id) ? 1 : 0;
    }
    return count;
}

// Two kinds of ID are never looked up: IDs of 0 or less, which idAt gives for the title row and
// out-of-range rows, and IDs outside the scope.
std::optional<DeviceRecord> ConfigEditor::locate(qint64 id) {
    if (id <= 0 || (m_scope && !m_scope->contains(id))) {
        return std::nullopt;
    }
    return m_repository.byId(id);
}

// Ignored while inserting or editing, so the record being typed is not replaced. A click narrows
// the scope to this one device, so a later addNew numbers from 2. A row whose device is gone shows
// an empty record.
void ConfigEditor::select(int row) {
    if (row < 1 || m_state != State::Viewing) {
        return;
    }
    const qint64 id = m_list.idAt(row);
    m_scope = QList<qint64>{id};
    m_current = m_repository.byId(id).value_or(DeviceRecord{});
    emit currentChanged();
}

// The next number drives both defaults. With scope {5}, n is 2, giving Addr 2 and a name of 02
// followed by the fixed suffix. With no scope and seven stored rows, n is 8.
void ConfigEditor::addNew() {
    const int n = datasetCount() + 1;
    DeviceRecord record;
    record.addr = n;
    record.name = QStringLiteral("%1号设备").arg(n, 2, 10, QLatin1Char('0'));
    record.brushBetween = kDefaultBrushBetween;
    record.morningStart = QStringLiteral("00:00");
    record.eveningStart = QStringLiteral("23:59");
    m_current = record;
    emit currentChanged();
    setState(State::Inserting);
}

void ConfigEditor::addNew(const QString& machine, const QString& ipAddr) {
    addNew();
    m_current.machine = machine;
    m_current.ipAddr = ipAddr;
    emit currentChanged();
}

// A row whose device is missing or outside the scope leaves the state unchanged and still returns
// an empty text.
QString ConfigEditor::beginEdit(int row) {
    if (row < 1) {
        return QStringLiteral("不能编辑所选条目(%1)！").arg(row);
    }
    if (const std::optional<DeviceRecord> found = locate(m_list.idAt(row))) {
        m_current = *found;
        emit currentChanged();
        setState(State::Editing);
    }
    return {};
}

QString ConfigEditor::Validate(const DeviceRecord& record, const DeviceRecord& original) {
    // size() counts UTF-16 units, so the code must be exactly twelve of them.
    if (record.machine.size() != kMachineCodeLength) {
        return QStringLiteral("设备编码不正确！");
    }
    if (record.addr != original.addr && (record.addr < kMinAddr || record.addr > kMaxAddr)) {
        return QStringLiteral("设备序号必须在%1到%2之间！").arg(kMinAddr).arg(kMaxAddr);
    }
    const std::pair<QString, QString> shifts[] = {{record.morningStart, original.morningStart},
                                                  {record.eveningStart, original.eveningStart},
                                                  {record.nightStart, original.nightStart}};
    for (const auto& [shift, before] : shifts) {
        if (shift != before && !IsShiftTime(shift)) {
            return QStringLiteral("班次时间“%1”不正确，应为“时:分”（如 07:30）！").arg(shift);
        }
    }
    return {};
}

// Checks against m_current, which is the record as editing began or the defaults addNew set. An
// insert adds its new ID to the scope so datasetCount keeps counting it. An update passes
// m_current as the before state, and a false result means the row is gone.
QString ConfigEditor::save(const DeviceRecord& edited) {
    const QString refusal = Validate(edited, m_current);
    if (!refusal.isEmpty()) {
        return refusal;
    }
    DeviceRecord saved = edited;
    if (m_state == State::Inserting) {
        saved.id = m_repository.insert(saved);
        if (m_scope) {
            m_scope->append(saved.id);
        }
    } else {
        saved.id = m_current.id;
        if (!m_repository.update(m_current, saved)) {
            forgetVanished();
            return DeletedText();
        }
    }
    // The columns this page does not edit are as stored, not as they were when editing began.
    saved = m_repository.byId(saved.id).value_or(saved);
    m_current = saved;
    m_list.DrawConfigRow(saved.id, saved.machine, saved.name, saved.addr, saved.brushBetween,
                         saved.morningStart, saved.eveningStart);
    // The network entry is keyed by the saved machine code and receives the record as stored.
    m_net.LoadNetEntry(saved.machine, saved);
    emit currentChanged();
    return {};
}

QString ConfigEditor::post(const DeviceRecord& edited) {
    if (m_state == State::Viewing) {
        return {};
    }
    const QString refusal = save(edited);
    // When save returned DeletedText, forgetVanished has already switched to viewing. So only a
    // validation refusal leaves the record in editing.
    if (refusal.isEmpty()) {
        setState(State::Viewing);
    }
    return refusal;
}

QString ConfigEditor::postAndKeepEditing(const DeviceRecord& edited) {
    if (m_state == State::Viewing) {
        return {};
    }
    const QString refusal = save(edited);
    if (refusal.isEmpty()) {
        // After an insert this moves to editing, so the next save takes the update path with the
        // new ID now in m_current.
        setState(State::Editing);
    }
    return refusal;
}

// An unsaved insert has ID 0 and returns to an empty record. An existing device is read again, and
// comes back empty if it was deleted meanwhile.
void ConfigEditor::cancel() {
    if (m_state == State::Viewing) {
        return;
    }
    if (m_current.id > 0) {
        m_current = m_repository.byId(m_current.id).value_or(DeviceRecord{});
    } else {
        m_current = DeviceRecord{};
    }
    emit currentChanged();
    setState(State::Viewing);
}

// Only the row number is checked; row 0 is the title row.
QString ConfigEditor::deleteRefusal(int row) const {
    return row < 1 ? QStringLiteral("不能删除所选条目(%1)！").arg(row) : QString();
}

// Rows that locate rejects are ignored. Otherwise the device leaves the list first. Its machine
// code's network entries are then cleared outright, unlike in forgetVanished, and finally the row
// is deleted.
void ConfigEditor::remove(int row) {
    const std::optional<DeviceRecord> found = locate(m_list.idAt(row));
    if (!found) {
        return;
    }
    m_list.removeId(found->id);
    m_net.ClearNetEntries(found->machine);
    m_repository.remove(found->id);
    if (m_scope) {
        m_scope->removeAll(found->id);
    }
    if (m_current.id == found->id) {
        m_current = DeviceRecord{};
        emit currentChanged();
    }
}

void ConfigEditor::forgetVanished() {
    // Copied because m_current is reset below.
    const DeviceRecord gone = m_current;
    m_list.removeId(gone.id);
    if (m_scope) {
        m_scope->removeAll(gone.id);
    }
    // The terminal stays registered only while another row still names it.
    if (const std::optional<DeviceRecord> other = m_repository.byMachine(gone.machine)) {
        m_net.LoadNetEntry(other->machine, *other);
    } else {
        m_net.ClearNetEntries(gone.machine);
    }
    m_current = DeviceRecord{};
    emit currentChanged();
    setState(State::Viewing);
}

// stateChanged fires only on a real change.
void ConfigEditor::setState(State state) {
    if (m_state != state) {
        m_state = state;
        emit stateChanged(state);
    }
}

}  // namespace station::devices
