// The window and its drop-down lists look the same however the window's
// preparation for showing was spread: styled, polished and painted ahead
// while FormCreate waited for the server (as ShowSearch does it; how much fits the waits is up
// to the scheduler, none included), in pieces at fixed points of FormCreate,
// all of it right before the window is shown, or styled at once and polished
// parents first, as Qt does by itself (the reference); with no stored
// choices, and with a stored prefix on the prefix list's first page and one
// further down, which the list must show at the same place every way.
// The roll-up button shows the roll-down glyph exactly while the window is
// rolled up, however it was rolled.

#include "tests/FrmVorneth/dialog/dialog_fixture.h"
#include "widgets/skin_caption.h"
#include "widgets/skin_combo_box.h"
#include "widgets/skin_style.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace vorneth;
using namespace vorneth::test;

namespace
{

// Each page of the form as shown, then the open drop-down list of each
// selector (built when first opened).
QList<QImage> pages(TFormVorneth &form)
{
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return {};
    QList<QImage> images;
    for (int page = 0; page < form.bsSkinPageControl1->count(); ++page) {
        form.bsSkinPageControl1->setCurrentIndex(page);
        images << form.grab().toImage();
        for (TSkinComboBox *combo : {form.bsSkinComboBox1, form.bsSkinComboBox2, form.bsSkinComboBox3}) {
            if (!combo->isVisible())
                continue;
            combo->showPopup();
            QWidget *popup = combo->view()->window();
            if (!QTest::qWaitForWindowExposed(popup))
                return {};
            images << popup->grab().toImage();
            combo->hidePopup();
        }
    }
    form.hide();
    return images;
}

// pages(), then on each page each control that takes the keys with the
// focus (a button also held down), then each menu of the window open at its
// first item.
QList<QImage> everyLook(TFormVorneth &form)
{
    QList<QImage> images = pages(form);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return {};
    for (int page = 0; page < form.bsSkinPageControl1->count(); ++page) {
        form.bsSkinPageControl1->setCurrentIndex(page);
        for (QWidget *w : form.findChildren<QWidget *>()) {
            if (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisible())
                continue;
            w->setFocus();
            QApplication::processEvents();
            images << form.grab().toImage();
            if (qobject_cast<QAbstractButton *>(w)) {
                QTest::mousePress(w, Qt::LeftButton, {}, QPoint(5, 5));
                images << form.grab().toImage();
                QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(-50, -50)); // outside: no click
            }
        }
    }
    for (QMenu *menu : form.findChildren<QMenu *>()) {
        menu->popup(form.mapToGlobal(QPoint(100, 100)));
        if (!QTest::qWaitForWindowExposed(menu))
            return {};
        if (!menu->actions().isEmpty())
            menu->setActiveAction(menu->actions().first());
        QApplication::processEvents();
        images << menu->grab().toImage();
        menu->hide();
    }
    form.hide();
    return images;
}

int differingPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

// Runs pieces of the form's preparation whenever one of its data sets opens:
// at fixed points of FormCreate, where the waits for the server put them by
// chance.
class PrepareOnOpen : public DataSetObserver
{
public:
    // steps pieces at each opening; -1: all that is left.
    PrepareOnOpen(TFormVorneth &form, int steps) : m_form(form), m_steps(steps)
    {
        m_form.ClientDataSet1.addObserver(this);
        m_form.ClientDataSet2.addObserver(this);
    }
    ~PrepareOnOpen() override
    {
        m_form.ClientDataSet1.removeObserver(this);
        m_form.ClientDataSet2.removeObserver(this);
    }
    void dataSetEvent(TClientDataSet &, DataSetEvent event) noexcept override
    {
        if (event != DataSetEvent::Opened)
            return;
        for (int i = 0; m_steps < 0 || i < m_steps; ++i)
            if (!m_form.PrepareStep())
                return;
    }

private:
    TFormVorneth &m_form;
    int m_steps;
};

// The settings file the window opens with: none when length is empty,
// else that length and prefix on the first field. False if not written.
bool storeChoices(const QString &length, const QString &prefix)
{
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/FormVorneth.ini");
    QFile::remove(path);
    if (length.isEmpty())
        return true;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(QStringLiteral("[FormVorneth]\nFLENGTH=%1\nFieldindex1=0\nFieldindex2=0\nLOCID=%2\n")
                          .arg(length, prefix)
                          .toUtf8()) > 0;
}

} // namespace

class TestDialogLook : public DialogFixture
{
    Q_OBJECT
    QHash<QString, QList<QImage>> m_expected; // the reference, by stored choices

private slots:
    void initTestCase();
    void init() { QVERIFY(storeChoices({}, {})); } // each test opens as the first run
    void preparationDoesNotChangeTheLook_data();
    void preparationDoesNotChangeTheLook();
    void rollUpButtonShowsRollDownWhileRolledUp();
    void maximisedWindowRollsUpFromItsNormalSize();
    void skinReachesEveryControl();
};

void TestDialogLook::initTestCase()
{
    QVERIFY(startServer());
}

void TestDialogLook::preparationDoesNotChangeTheLook_data()
{
    QTest::addColumn<bool>("whileWaiting");
    QTest::addColumn<int>("stepsPerOpening"); // pieces at each opening of a data set; -1: all left
    QTest::addColumn<QString>("length");      // stored choices; none if empty
    QTest::addColumn<QString>("prefix");
    const struct {
        const char *name;
        bool whileWaiting;
        int steps;
    } ways[] = {{"prepared while waiting", true, 0},
                {"prepared when shown", false, 0},
                {"one piece at each opening", false, 1},
                {"thirty pieces at each opening", false, 30},
                {"all at the first opening", false, -1}};
    const struct {
        const char *name;
        const char *length;
        const char *prefix;
    } stored[] = {{"nothing stored", "", ""},
                  {"stored prefix on the first page", "1", "C"},
                  {"stored prefix further down", "3", "B01"}};
    for (const auto &choices : stored)
        for (const auto &way : ways)
            QTest::addRow("%s, %s", way.name, choices.name)
                << way.whileWaiting << way.steps << QString::fromLatin1(choices.length)
                << QString::fromLatin1(choices.prefix);
}

void TestDialogLook::preparationDoesNotChangeTheLook()
{
    QFETCH(bool, whileWaiting);
    QFETCH(int, stepsPerOpening);
    QFETCH(QString, length);
    QFETCH(QString, prefix);
    const QString key = length + u'/' + prefix;
    if (!m_expected.contains(key)) {
        QVERIFY(storeChoices(length, prefix));
        auto natural = std::make_unique<TFormVorneth>();
        QVERIFY(natural->PrepareStep()); // the style sheet
        natural->ensurePolished();
        natural->FormCreate();
        m_expected[key] = pages(*natural);
        QCOMPARE(m_expected[key].size(), 5); // two pages, three drop-down lists
    }
    const QList<QImage> &expected = m_expected[key];
    QVERIFY(storeChoices(length, prefix));
    auto form = std::make_unique<TFormVorneth>();
    if (whileWaiting)
        form->DCOMConnection1.SetWaitWork([&form] { return form->PrepareStep(); });
    {
        const PrepareOnOpen prepare(*form, stepsPerOpening);
        form->FormCreate();
    }
    form->DCOMConnection1.SetWaitWork({});
    QVERIFY(form->ClientDataSet1.Active());

    const QList<QImage> images = pages(*form);
    QCOMPARE(images.size(), expected.size());
    for (int page = 0; page < images.size(); ++page) {
        const int differing = differingPixels(images[page], expected[page]);
        if (differing != 0) {
            const QString dir = ServerProcess::scratchDir();
            expected[page].save(QStringLiteral("%1/look-natural-%2.png").arg(dir).arg(page));
            images[page].save(QStringLiteral("%1/look-%2-%3.png")
                                  .arg(dir, QString::fromLatin1(QTest::currentDataTag()))
                                  .arg(page));
        }
        QVERIFY2(differing == 0,
                 qPrintable(QStringLiteral("image %1: %2 pixels differ (see look-natural-%1.png)")
                                .arg(page)
                                .arg(differing)));
    }
}

void TestDialogLook::rollUpButtonShowsRollDownWhileRolledUp()
{
    TFormVorneth form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    TSkinCaption *caption = form.SkinCaption;
    auto *button = caption->findChild<QToolButton *>(QStringLiteral("captionRollUpButton"));
    QWidget *title = caption->findChild<QLabel *>(QStringLiteral("captionTitle"));
    QMenu *menu = caption->systemMenu();
    QAction *rollUpItem = menu->findChild<QAction *>(QStringLiteral("captionRollUpAction"));
    QAction *restoreItem = menu->findChild<QAction *>(QStringLiteral("captionRestoreAction"));
    QVERIFY(button && title && rollUpItem && restoreItem);
    // The button as it stands, with the pointer over the title (so the
    // button shows no hover).
    const auto look = [&](const QString &name) {
        QTest::mouseMove(title, title->rect().center());
        QApplication::processEvents();
        const QImage image = button->grab().toImage();
        image.save(QStringLiteral("%1/%2.png").arg(ServerProcess::scratchDir(), name));
        return image;
    };

    const QImage unrolled = look(QStringLiteral("rollup-button-unrolled"));
    QVERIFY(!rollUpItem->isChecked());
    click(button);
    QVERIFY(caption->rolledUp());
    const QImage rolled = look(QStringLiteral("rollup-button-rolled"));
    QVERIFY2(differingPixels(rolled, unrolled) > 0, "the glyph did not change when the window rolled up");

    // Each way of rolling: the state it leaves, and the glyph that goes
    // with it.
    const struct {
        const char *way;
        std::function<void()> act;
        bool rolledUp;
    } ways[] = {
        {"the button again", [&] { click(button); }, false},
        {"the menu's Ro&llUp", [&] { rollUpItem->trigger(); }, true},
        {"the menu's &Restore", [&] { restoreItem->trigger(); }, false},
        {"the menu's Ro&llUp again", [&] { rollUpItem->trigger(); }, true},
        {"the menu's Ro&llUp, rolled up", [&] { rollUpItem->trigger(); }, false},
    };
    for (const auto &way : ways) {
        way.act();
        const QString what = QString::fromLatin1(way.way);
        QVERIFY2(caption->rolledUp() == way.rolledUp, qPrintable(what));
        QVERIFY2(rollUpItem->isChecked() == way.rolledUp, qPrintable(what));
        emit menu->aboutToShow();
        QVERIFY2(restoreItem->isEnabled() == way.rolledUp, qPrintable(what));
        const QImage now = look(QStringLiteral("rollup-button-now"));
        QVERIFY2(differingPixels(now, way.rolledUp ? rolled : unrolled) == 0, qPrintable(what));
    }
}

// Rolled up while maximised, the window rolls up from its normal size, and
// the window system, the window and the maximise button agree on its state
// all the way; rolled down, it is maximised again.
void TestDialogLook::maximisedWindowRollsUpFromItsNormalSize()
{
    TFormVorneth form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QSize normal = form.size();
    TSkinCaption *caption = form.SkinCaption;
    auto *roll = caption->findChild<QToolButton *>(QStringLiteral("captionRollUpButton"));
    auto *maximize = caption->findChild<QToolButton *>(QStringLiteral("captionMaximizeButton"));
    QVERIFY(roll && maximize);
    const auto agreed = [&](bool maximized) {
        return form.isMaximized() == maximized &&
               form.windowHandle()->windowStates().testFlag(Qt::WindowMaximized) == maximized &&
               maximize->accessibleName() == (maximized ? QStringLiteral("還原") : QStringLiteral("最大化"));
    };
    click(maximize);
    QTRY_VERIFY(agreed(true));
    click(roll);
    QVERIFY(caption->rolledUp());
    QTRY_VERIFY(agreed(false));
    QTRY_COMPARE(form.size(), QSize(normal.width(), caption->height()));
    click(roll);
    QVERIFY(!caption->rolledUp());
    QTRY_VERIFY(agreed(true));
    QVERIFY(form.bsSkinPageControl1->isVisible());
    click(maximize);
    QTRY_VERIFY(agreed(false));
    QTRY_COMPARE(form.size(), normal);
}

// The skin gives the controls its font through the window's font and its text
// colour through the rules for their kinds; a rule that restyles every widget
// on the window would do both, at the cost of a style-sheet font on each. With
// such a rule added, the window looks the same in every state looked at.
void TestDialogLook::skinReachesEveryControl()
{
    const QString everyWidget = QStringLiteral("#FormVorneth QWidget { font-family: \"WenQuanYi Micro Hei\", "
                                               "sans-serif; font-size: 12px; color: #202428; }");
    auto reference = std::make_unique<TFormVorneth>();
    QVERIFY(reference->PrepareStep()); // the skin's style sheet
    reference->setStyleSheet(SkinStyleSheet() + everyWidget);
    reference->FormCreate();
    const QList<QImage> expected = everyLook(*reference);
    reference.reset();

    auto form = std::make_unique<TFormVorneth>();
    form->FormCreate();
    const QList<QImage> images = everyLook(*form);
    QCOMPARE(images.size(), expected.size());
    QVERIFY(images.size() > 20);
    for (int i = 0; i < images.size(); ++i) {
        const int differing = differingPixels(images[i], expected[i]);
        if (differing != 0) {
            const QString dir = ServerProcess::scratchDir();
            expected[i].save(QStringLiteral("%1/look-every-widget-%2.png").arg(dir).arg(i));
            images[i].save(QStringLiteral("%1/look-skin-%2.png").arg(dir).arg(i));
        }
        QVERIFY2(
            differing == 0,
            qPrintable(
                QStringLiteral("image %1: %2 pixels differ (see look-skin-%1.png)").arg(i).arg(differing)));
    }
}

QTEST_MAIN(TestDialogLook)
#include "tst_dialog_look.moc"
