// The skin's marks of the focus, compared on screenshots of the controls:
// the control that takes the keys carries a clear mark (more than a thin
// border), and an edit without the focus paints no selection, so no two
// controls look active at once.

#include "vendor_data/client_data_set.h"
#include "widgets/db_grid.h"
#include "widgets/skin_button.h"
#include "widgets/skin_combo_box.h"
#include "widgets/skin_style.h"
#include "widgets/spin_edit.h"
#include "wire/result_set.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

#include <cstdlib>
#include <memory>

using namespace vorneth;

namespace
{

// The skin's accent, which marks the focus and the selection.
const QColor kAccent(0x2f, 0x6d, 0xb5);

// A pixel that differs so the eye sees it, not a shade.
bool visiblyDifferent(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) >=
           96;
}

int visiblyDifferentPixels(const QImage &a, const QImage &b)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += visiblyDifferent(a.pixel(x, y), b.pixel(x, y));
    return n;
}

int accentPixels(const QImage &image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += !visiblyDifferent(image.pixel(x, y), kAccent.rgb());
    return n;
}

std::shared_ptr<const ResultSet> vendors()
{
    ResultBuilder b({{"PROVIDER_ID", FieldType::Text, 8}, {"PROVIDER_NAME", FieldType::Text, 20}});
    for (const char *id : {"A0000001", "A0004348", "B0000002", "C0000003"}) {
        b.addText(id);
        b.addText("世紀精密科技");
        b.endRow();
    }
    return ResultSet::fromBytes(b.encode(), b.columns());
}

void saveForLooking(const QImage &image, const QString &name)
{
    const QDir dir(qEnvironmentVariable("VORNETH_TEST_TMP", QDir::tempPath()));
    QDir().mkpath(dir.path());
    image.save(dir.filePath(name + QStringLiteral(".png")));
}

} // namespace

class TestSkinLook : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void focusMarkOnEveryControl_data();
    void focusMarkOnEveryControl();
    void selectionOnlyWhereTheFocusIs_data();
    void selectionOnlyWhereTheFocusIs();

private:
    // The window with the skin and one control of each kind the dialog has,
    // at the dialog's sizes.
    std::unique_ptr<QWidget> m_window;
    TClientDataSet m_dataSet{QStringLiteral("ClientDataSet1")};
    TDataSource m_source{QStringLiteral("DataSource1")};
    QMap<QString, QWidget *> m_controls;

    QImage shot(QWidget *control) const { return m_window->grab(control->geometry()).toImage(); }
    void focus(QWidget *control)
    {
        control->setFocus(Qt::OtherFocusReason); // a click's reason: an edit selects nothing
        QVERIFY(control->hasFocus());
    }
};

void TestSkinLook::init()
{
    m_window = std::make_unique<QWidget>();
    m_window->setObjectName(QStringLiteral("FormVorneth"));
    m_window->setFont(SkinFont());
    m_window->resize(420, 260);
    QWidget *w = m_window.get();

    auto *spin = new TSpinEdit(w);
    spin->setGeometry(8, 8, 41, 21);
    auto *combo = new TSkinComboBox(w);
    combo->setGeometry(60, 8, 120, 20);
    combo->AddItem(QStringLiteral("廠商編號"));
    combo->SetItemIndex(0);
    auto *edit = new QLineEdit(QStringLiteral("A0000001"), w);
    edit->setGeometry(190, 7, 121, 22);
    auto *memo = new QPlainTextEdit(QStringLiteral("WHERE PROVIDER_ID = 'A0000001'"), w);
    memo->setGeometry(8, 40, 220, 60);
    auto *button = new TSkinButton(QStringLiteral("確定"), w);
    button->setGeometry(240, 40, 75, 25);
    auto *menuButton = new QToolButton(w);
    menuButton->setObjectName(QStringLiteral("bsSkinMenuSpeedButton1"));
    menuButton->setText(QStringLiteral("加上條件"));
    menuButton->setFocusPolicy(Qt::StrongFocus); // should it take the focus, it shows it
    menuButton->setGeometry(320, 40, 67, 25);
    m_source.SetDataSet(&m_dataSet);
    auto *grid = new TDBGrid(&m_source, TDBGrid::Options{}, w);
    grid->setGeometry(8, 110, 300, 120);
    m_dataSet.SetData(vendors());
    m_controls = {{"spin edit", spin}, {"combo box", combo},        {"edit", edit}, {"memo", memo},
                  {"button", button},  {"menu button", menuButton}, {"grid", grid}};

    m_window->setStyleSheet(SkinStyleSheet());
    m_window->show();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

void TestSkinLook::cleanup()
{
    m_window.reset();
    m_controls.clear();
}

void TestSkinLook::focusMarkOnEveryControl_data()
{
    QTest::addColumn<QString>("control");
    for (const char *name : {"spin edit", "combo box", "edit", "memo", "button", "menu button", "grid"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestSkinLook::focusMarkOnEveryControl()
{
    QFETCH(QString, control);
    QWidget *target = m_controls.value(control);
    QWidget *other = control == QLatin1String("edit") ? m_controls["combo box"] : m_controls["edit"];
    focus(other);
    const QImage without = shot(target);
    focus(target);
    const QImage with = shot(target);

    // A thin border's change of colour is the control's outline, one pixel
    // round it; a clear mark takes visibly more than that.
    const int outline = 2 * (target->width() + target->height());
    const int marked = visiblyDifferentPixels(with, without);
    if (marked < outline * 3 / 2) {
        saveForLooking(without, QStringLiteral("focus-%1-without").arg(control));
        saveForLooking(with, QStringLiteral("focus-%1-with").arg(control));
    }
    QVERIFY2(marked >= outline * 3 / 2,
             qPrintable(QStringLiteral("the focus changes %1 pixels of %2 visibly; "
                                       "a mark takes at least %3")
                            .arg(marked)
                            .arg(control)
                            .arg(outline * 3 / 2)));
}

void TestSkinLook::selectionOnlyWhereTheFocusIs_data()
{
    QTest::addColumn<QString>("control");
    QTest::newRow("edit") << "edit";
    QTest::newRow("memo") << "memo";
}

void TestSkinLook::selectionOnlyWhereTheFocusIs()
{
    // As the search edit selects its text when the vendor list moves, while
    // the focus is elsewhere.
    QFETCH(QString, control);
    QWidget *target = m_controls.value(control);
    const auto selectAll = [&] {
        if (auto *edit = qobject_cast<QLineEdit *>(target))
            edit->selectAll();
        else
            static_cast<QPlainTextEdit *>(target)->selectAll();
    };
    focus(m_controls["combo box"]);
    selectAll();
    const QImage unfocused = shot(target);
    focus(target);
    selectAll();
    const QImage focused = shot(target);

    // The focused edit shows its selection (and its accent frame); the other
    // one shows neither.
    QVERIFY(accentPixels(focused) > 100);
    if (accentPixels(unfocused) != 0)
        saveForLooking(unfocused, QStringLiteral("selection-%1-unfocused").arg(control));
    QCOMPARE(accentPixels(unfocused), 0);
}

QTEST_MAIN(TestSkinLook)
#include "tst_skin_look.moc"
