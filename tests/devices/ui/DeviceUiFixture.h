// The device registry over a fresh database, as the composition root builds it, for the page
// tests of this folder.
#pragma once

#include <QImage>
#include <QListView>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QString>
#include <QWidget>
#include <memory>

#include "common/KeyState.h"
#include "db/Database.h"
#include "db/StationSchema.h"
#include "devices/ConfigEditor.h"
#include "devices/ConfigListModel.h"
#include "devices/ConfigRepository.h"
#include "devices/NetDeviceList.h"
#include "support/ScriptedPrompter.h"
#include "support/TempDataDir.h"

namespace station::test {

// The Ctrl key as a test sets it.
class FixedKeys final : public KeyState {
public:
    bool ctrl = false;
    bool ctrlHeld() const override { return ctrl; }
};

struct DeviceStation {
    DeviceStation() {
        database = test::OpenFreshStation(dir.databasePath());
        repository = std::make_unique<devices::ConfigRepository>(*database);
        net = std::make_unique<devices::NetDeviceList>(clock);
        editor = std::make_unique<devices::ConfigEditor>(*repository, list, *net);
    }

    // Stores a terminal as a registered device with the usual defaults.
    qint64 store(const QString& machine, const QString& name) {
        devices::DeviceRecord record;
        record.machine = machine;
        record.name = name;
        record.addr = repository->count() + 1;
        record.brushBetween = 8;
        record.morningStart = QStringLiteral("00:00");
        record.eveningStart = QStringLiteral("23:59");
        return repository->insert(record);
    }
    // Stores `count` devices "A0000000000n" named "设备n".
    void storeDevices(int count) {
        for (int n = 1; n <= count; ++n) {
            store(QStringLiteral("A0000000000%1").arg(n), QStringLiteral("设备%1").arg(n));
        }
    }
    // Start-up: the configuration list from Config, the network list refreshed.
    void start() {
        editor->fillList();
        net->refresh(*repository);
    }
    QStringList listTexts() const {
        QStringList texts;
        for (int row = 1; row < list.rowCount(); ++row) {
            texts << list.data(list.index(row), Qt::DisplayRole).toString();
        }
        return texts;
    }

    TempDataDir dir;
    FakeClock clock;
    std::unique_ptr<db::Database> database;
    std::unique_ptr<devices::ConfigRepository> repository;
    devices::ConfigListModel list;
    std::unique_ptr<devices::NetDeviceList> net;
    std::unique_ptr<devices::ConfigEditor> editor;
    ScriptedPrompter prompter;
};

// Renders a widget; with STATION_SNAPSHOT_DIR set, also keeps the picture there for a look.
inline QImage Snapshot(QWidget& widget, const QString& name) {
    const QImage image = widget.grab().toImage();
    const QString folder = qEnvironmentVariable("STATION_SNAPSHOT_DIR");
    if (!folder.isEmpty()) {
        image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    return image;
}

// A paint device that keeps the texts painted on it, with the point each was painted at in the
// device's coordinates, and draws nothing else.
class TextRecorder final : public QPaintDevice {
public:
    struct Painted {
        QString text;
        QPointF at;
    };

    explicit TextRecorder(const QWidget& like) : m_like(like) {}
    ~TextRecorder() override = default;
    QPaintEngine* paintEngine() const override { return &m_engine; }
    const QList<Painted>& painted() const { return m_engine.painted; }

    // What a widget paints when rendered here: one string per area, its texts in painting order.
    static QStringList TextsIn(QWidget& widget, const QList<QRect>& areas) {
        TextRecorder recorder(widget);
        widget.render(&recorder);
        QStringList texts(areas.size());
        for (const Painted& item : recorder.painted()) {
            for (int i = 0; i < areas.size(); ++i) {
                if (areas.at(i).contains(item.at.toPoint())) {
                    texts[i] += item.text;
                }
            }
        }
        return texts;
    }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
            case PdmWidth:
                return m_like.width();
            case PdmHeight:
                return m_like.height();
            case PdmWidthMM:
                return m_like.widthMM();
            case PdmHeightMM:
                return m_like.heightMM();
            case PdmNumColors:
                return m_like.colorCount();
            case PdmDepth:
                return m_like.depth();
            case PdmDpiX:
                return m_like.logicalDpiX();
            case PdmDpiY:
                return m_like.logicalDpiY();
            case PdmPhysicalDpiX:
                return m_like.physicalDpiX();
            case PdmPhysicalDpiY:
                return m_like.physicalDpiY();
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                return int(devicePixelRatioFScale());
            default:
                return QPaintDevice::metric(metric);
        }
    }

private:
    class Engine final : public QPaintEngine {
    public:
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        Type type() const override { return QPaintEngine::User; }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF& at, const QTextItem& item) override {
            // The baseline point, a little up, so that it falls inside the line it belongs to.
            painted.append({item.text(), state->transform().map(at - QPointF(0, 2))});
        }
        QList<Painted> painted;
    };

    const QWidget& m_like;
    mutable Engine m_engine;
};

// The texts the list's delegate paints into each of its rows, as the view shows them.
inline QStringList PaintedRowTexts(QListView& list) {
    QList<QRect> rows;
    for (int row = 0; row < list.model()->rowCount(); ++row) {
        rows << list.visualRect(list.model()->index(row, 0));
    }
    return TextRecorder::TextsIn(*list.viewport(), rows);
}

// Empty when the list shows exactly the rows of `expected`, each inside the viewport and
// painted with all its texts and with no other row's machine code (a row's second text);
// otherwise what differs.
inline QString ShownRowsDiffer(QListView& list, const QList<QStringList>& expected) {
    if (list.model()->rowCount() != expected.size()) {
        return QStringLiteral("%1 rows, expected %2")
            .arg(list.model()->rowCount())
            .arg(expected.size());
    }
    for (int row = 0; row < expected.size(); ++row) {
        if (!list.viewport()->rect().contains(list.visualRect(list.model()->index(row, 0)))) {
            return QStringLiteral("row %1 lies outside the view").arg(row);
        }
    }
    const QStringList painted = PaintedRowTexts(list);
    for (int row = 0; row < expected.size(); ++row) {
        for (const QString& text : expected.at(row)) {
            if (!painted.at(row).contains(text)) {
                return QStringLiteral("row %1 lacks %2: %3").arg(row).arg(text, painted.at(row));
            }
        }
        for (int other = 1; other < expected.size(); ++other) {
            if (other != row && painted.at(row).contains(expected.at(other).at(1))) {
                return QStringLiteral("row %1 shows row %2's code: %3")
                    .arg(row)
                    .arg(other)
                    .arg(painted.at(row));
            }
        }
    }
    return {};
}

}  // namespace station::test
