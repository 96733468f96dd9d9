// What assistive tools find in the dialog, read through Qt's accessibility
// interface as a screen reader's bridge reads it: the role and the announced
// name of every control in the accessible tree (the name of a label related
// to the control when there is one, otherwise the control's own name), the
// vendor grids' column titles, the caption buttons' names as the window's
// state changes, and the text of an error box.

#include "tests/FrmVorneth/dialog/dialog_fixture.h"
#include "widgets/db_grid.h"
#include "widgets/error_box.h"
#include "widgets/skin_button.h"
#include "widgets/skin_caption.h"

#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QMetaEnum>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <map>

using namespace vorneth;
using namespace vorneth::test;

namespace
{

// Every interface below root whose object carries a name, by that name,
// found by walking child(i) as a bridge does.
void collect(QAccessibleInterface *iface, std::map<QString, QAccessibleInterface *> &out, int depth = 0)
{
    if (!iface || depth > 12)
        return;
    if (QObject *object = iface->object(); object && !object->objectName().isEmpty())
        out.emplace(object->objectName(), iface);
    // A table's children are its cells: the grids are checked on their own.
    if (iface->role() == QAccessible::Table)
        return;
    for (int i = 0; i < iface->childCount(); ++i)
        collect(iface->child(i), out, depth + 1);
}

// The name a screen reader announces: a label's, when a label is related to
// the control (on Linux Qt names a drop-down list by its entry and gives its
// label through this relation), otherwise the control's own.
QString announcedName(QAccessibleInterface *iface)
{
    const auto labels = iface->relations(QAccessible::Label);
    if (!labels.isEmpty() && labels.first().first)
        return labels.first().first->text(QAccessible::Name);
    return iface->text(QAccessible::Name);
}

QString roleName(QAccessible::Role role)
{
    return QString::fromLatin1(QMetaEnum::fromType<QAccessible::Role>().valueToKey(role));
}

} // namespace

class TestDialogAccessible : public DialogFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(startServer()); }

    void everyControlIsNamed();
    void gridColumnsAreNamedByTheirTitles();
    void captionButtonsSayWhatTheyDo();
    void errorBoxTextIsReadable();
};

void TestDialogAccessible::everyControlIsNamed()
{
    const struct {
        const char *control;
        QAccessible::Role role;
        const char *name;
        bool described; // carries a description of what it is for
    } expected[] = {
        {"FormVorneth", QAccessible::Dialog, "廠商查詢", false},
        {"captionTitle", QAccessible::StaticText, "廠商查詢", false},
        {"captionSysMenuButton", QAccessible::PushButton, "系統功能表", true},
        {"captionRollUpButton", QAccessible::PushButton, "捲起視窗", true},
        {"captionMinimizeButton", QAccessible::PushButton, "最小化", true},
        {"captionMaximizeButton", QAccessible::PushButton, "最大化", true},
        {"captionCloseButton", QAccessible::PushButton, "關閉", true},
        {"bsSkinTabSheet1", QAccessible::Client, "快速查詢", true},
        {"dxSpinEdit1", QAccessible::SpinBox, "字首長度", true},
        {"bsSkinStdLabel1", QAccessible::StaticText, "查詢欄位", false},
        {"bsSkinComboBox1", QAccessible::ComboBox, "查詢欄位", true},
        {"SearchEdit1", QAccessible::EditableText, "搜尋廠商", true},
        {"DBGrid1", QAccessible::Table, "字首清單", true},
        {"bsSkinDBGrid1", QAccessible::Table, "廠商清單", true},
        {"bsSkinTabSheet2", QAccessible::Client, "多功查詢", true},
        {"bsSkinStdLabel2", QAccessible::StaticText, "查詢欄位", false},
        {"bsSkinComboBox2", QAccessible::ComboBox, "查詢欄位", true},
        // Nothing stands beside it: it is named by the entry it shows.
        {"bsSkinComboBox3", QAccessible::ComboBox, "=", true},
        {"bsSkinEdit1", QAccessible::EditableText, "條件值", true},
        {"bsSkinMenuSpeedButton1", QAccessible::ButtonMenu, "加上條件", true},
        {"bsSkinButton3", QAccessible::PushButton, "查詢", false},
        {"bsSkinButton4", QAccessible::PushButton, "重設", false},
        {"Memo1", QAccessible::EditableText, "查詢指令", true},
        {"bsSkinDBGrid2", QAccessible::Table, "廠商清單", true},
        {"bsSkinButton1", QAccessible::PushButton, "確定", false},
        {"bsSkinButton2", QAccessible::PushButton, "取消", false},
    };
    QStringList found, wanted, labelledBy, menuKeys;
    runDialog([&](TFormVorneth &form) {
        std::map<QString, QAccessibleInterface *> tree;
        collect(QAccessible::queryAccessibleInterface(&form), tree);
        for (const auto &row : expected) {
            const QString control = QString::fromLatin1(row.control);
            const QString want = QStringLiteral("%1: %2 \"%3\"%4")
                                     .arg(control, roleName(row.role), QString::fromUtf8(row.name),
                                          row.described ? QStringLiteral(", described") : QString());
            wanted << want;
            const auto it = tree.find(control);
            if (it == tree.end()) {
                found << control + QStringLiteral(": not in the tree");
                continue;
            }
            QAccessibleInterface *iface = it->second;
            const bool described = !iface->text(QAccessible::Description).isEmpty();
            found << QStringLiteral("%1: %2 \"%3\"%4")
                         .arg(control, roleName(iface->role()), announcedName(iface),
                              described == row.described
                                  ? (row.described ? QStringLiteral(", described") : QString())
                                  : QStringLiteral(", description %1")
                                        .arg(iface->text(QAccessible::Description)));
        }
        // The labels are their selectors' buddies: each names its selector
        // as the control it labels.
        for (const char *label : {"bsSkinStdLabel1", "bsSkinStdLabel2"}) {
            for (const auto &[other, relation] :
                 tree.at(QLatin1String(label))->relations(QAccessible::Labelled))
                labelledBy << other->object()->objectName();
        }
        menuKeys << tree.at(QStringLiteral("bsSkinMenuSpeedButton1"))->text(QAccessible::Description);
        click(form.bsSkinButton2);
    });
    QCOMPARE(found, wanted);
    QCOMPARE(labelledBy, QStringList({"bsSkinComboBox1", "bsSkinComboBox2"}));
    // The menu's keys are told where its tooltip tells them.
    QVERIFY2(menuKeys.value(0).contains(QLatin1String("Alt+A")), qPrintable(menuKeys.value(0)));
}

void TestDialogAccessible::gridColumnsAreNamedByTheirTitles()
{
    QStringList failures;
    int columnsChecked = 0;
    runDialog([&](TFormVorneth &form) {
        for (TDBGrid *grid : {form.bsSkinDBGrid1, form.bsSkinDBGrid2}) {
            QAccessibleTableInterface *table = QAccessible::queryAccessibleInterface(grid)->tableInterface();
            if (!table || table->rowCount() == 0) {
                failures << grid->objectName() + QStringLiteral(": no rows to look at");
                continue;
            }
            for (int column = 0; column < table->columnCount(); ++column) {
                const QString title = grid->model()->headerData(column, Qt::Horizontal).toString();
                const QList<QAccessibleInterface *> headers =
                    table->cellAt(0, column)->tableCellInterface()->columnHeaderCells();
                const QString got = headers.isEmpty() ? QStringLiteral("(no header)")
                                                      : roleName(headers.first()->role()) + QLatin1Char(' ') +
                                                            headers.first()->text(QAccessible::Name);
                // Qt makes these header cells for the caller and does not
                // keep them: handed to its cache, they are deleted there.
                for (QAccessibleInterface *header : headers)
                    QAccessible::deleteAccessibleInterface(QAccessible::registerAccessibleInterface(header));
                if (got != QStringLiteral("ColumnHeader ") + title || title.isEmpty())
                    failures << QStringLiteral("%1 column %2: %3, shown title %4")
                                    .arg(grid->objectName())
                                    .arg(column)
                                    .arg(got, title);
                ++columnsChecked;
            }
        }
        click(form.bsSkinButton2);
    });
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
    QCOMPARE(columnsChecked, 2 * 50);
}

void TestDialogAccessible::captionButtonsSayWhatTheyDo()
{
    TFormVorneth form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const auto names = [&] {
        QStringList out;
        for (const char *button : {"captionRollUpButton", "captionMaximizeButton"}) {
            QObject *object = form.SkinCaption->findChild<QToolButton *>(QLatin1String(button));
            out << QAccessible::queryAccessibleInterface(object)->text(QAccessible::Name);
        }
        return out;
    };
    QCOMPARE(names(), QStringList({"捲起視窗", "最大化"}));
    form.SkinCaption->toggleRollUp();
    QCOMPARE(names(), QStringList({"放下視窗", "最大化"}));
    form.SkinCaption->toggleRollUp();
    form.showMaximized();
    QTRY_VERIFY(form.isMaximized());
    QCOMPARE(names(), QStringList({"捲起視窗", "還原"}));
    form.showNormal();
    QTRY_VERIFY(!form.isMaximized());
    QCOMPARE(names(), QStringList({"捲起視窗", "最大化"}));
}

void TestDialogAccessible::errorBoxTextIsReadable()
{
    QString role, title, value, shownText;
    QStringList staticTexts;
    runDialog([&](TFormVorneth &form) {
        form.bsSkinPageControl1->setCurrentIndex(1);
        form.Memo1->setPlainText(QStringLiteral("SELECT * FROM NO_SUCH_TABLE"));
        // The real box this time: read it from inside its own loop, then
        // press its OK.
        SetErrorBoxHook({});
        // A timer rather than a posted call: the query's call to the server
        // handles posted events while it waits (timers it leaves alone), and
        // the box opens only after it.
        auto *look = new QTimer(&form);
        look->setSingleShot(true);
        QObject::connect(look, &QTimer::timeout, &form, [&] {
            QWidget *box = nullptr;
            if (!QTest::qWaitFor(
                    [&] { return (box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())); }))
                return;
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(box);
            role = roleName(iface->role());
            title = iface->text(QAccessible::Name);
            value = iface->text(QAccessible::Value);
            for (int i = 0; i < iface->childCount(); ++i) {
                if (iface->child(i)->role() == QAccessible::StaticText)
                    staticTexts << iface->child(i)->text(QAccessible::Name);
            }
            shownText = static_cast<QMessageBox *>(box)->text();
            QTest::keyClick(box, Qt::Key_Return);
        });
        look->start(0);
        click(form.bsSkinButton3);
        SetErrorBoxHook([this](const QString &text) { m_errors << text; });
        click(form.bsSkinButton2);
    });
    QVERIFY(!shownText.isEmpty());
    QCOMPARE(role, QStringLiteral("AlertMessage"));
    QCOMPARE(title, ErrorBoxTitle());
    QCOMPARE(value, shownText);
    QCOMPARE(staticTexts, QStringList({shownText}));
}

QTEST_MAIN(TestDialogAccessible)
#include "tst_dialog_accessible.moc"
