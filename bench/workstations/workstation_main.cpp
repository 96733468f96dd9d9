// vorneth-workstation: one workstation's client loop for the many-workstation
// benchmark (scripts/bench-workstations.sh), and the report over all of them.
//
//   vorneth-workstation run --go FILE --out FILE [--seed N] [--moves N] [--think-ms N]
//   vorneth-workstation report --duration-s D --workstations N [--extra CELLS] FILE...
//
// run: on the session bus of its environment, with the dialog's own client
// path (one TRemoteConnection, the vendor list on DataSetProvider1 with the
// vendor record's fields, the prefix list on DataSetProvider2), first learns
// the prefixes of PROVIDER_ID at lengths 1 to 3 (untimed; this also starts
// the server and its database connection), writes FILE.ready, then waits
// for the go file: "START_MS DURATION_S", the wall-clock start in ms since
// the epoch and the length of the timed window. From START_MS it repeats the
// dialog's requests in the dialog's order until the window ends:
//   an opening: the field catalogue, the prefix list in its field-change and
//   in its start-up form, the vendor list of its first row (the 12 % prefix);
//   --moves prefix moves (default 10), the length drawn as the user's would
//   be (half at length 3, 0.1 % of the vendors each, four in ten at length 2,
//   1 %, one in ten at length 1, 12 %), the prefix a row of that prefix list;
//   a composed query of the second page: PROVIDER_NAME Like 'XX%', XX the
//   first two characters of a catalogue row's name.
// Each request counts once it is answered within the window; one that
// fails counts as an error and gives no time. --out gets one
// line per timed figure ("move1 12.5", "open 40.1", ...), the counts
// ("requests N", "errors N") and the process's CPU time in the window
// ("cpu_ms N"); the first errors go to stderr.
//
// report: the figures of all workstations of one run as one Markdown table
// row (requests/s over the window, p50 and p99 per kind, the moves counted,
// the errors and missing files, the clients' CPU in cores), CELLS ("a | b")
// appended as they stand.

#include "FrmVorneth/prefix_queries.h"
#include "vendor_data/client_data_set.h"
#include "vendor_data/field_catalogue.h"
#include "vendor_data/remote_connection.h"
#include "vendor_data/vendor_record.h"
#include "wire/vorneth_error.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <random>
#include <vector>

namespace
{

using namespace vorneth;

const QString kTable = QStringLiteral("PROVIDER");
const QString kKey = QStringLiteral("PROVIDER_ID");

QString arg(const QStringList &args, const QString &name, const QString &fallback = {})
{
    const qsizetype i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
}

// The dialog's data components on one connection.
struct Workstation {
    TRemoteConnection connection;
    TClientDataSet vendorList{QStringLiteral("ClientDataSet1")};
    TClientDataSet prefixList{QStringLiteral("ClientDataSet2")};
    TClientDataSet catalogue{QStringLiteral("CDS_Field")};
    QString tableName;
    int firstCount = 0, skipCount = 0;

    Workstation()
    {
        vendorList.SetRemoteServer(&connection);
        vendorList.SetProviderName(QStringLiteral("DataSetProvider1"));
        vendorList.SetPersistentFields(vendorRecordFields());
        prefixList.SetRemoteServer(&connection);
        prefixList.SetProviderName(QStringLiteral("DataSetProvider2"));
    }

    static void load(TClientDataSet &dataSet, const QString &text)
    {
        dataSet.Close();
        dataSet.SetCommandText(text);
        dataSet.Open();
    }
    void loadPrefixes(PrefixForm form, int length)
    {
        load(prefixList, prefixQuery(form, kTable, kKey, QString::number(length)));
    }
    void loadVendors(int length, const QString &prefix)
    {
        load(vendorList, vendorPrefixQuery(kTable, kKey, QString::number(length), prefix));
    }
    // The prefix list's first column, every row.
    QStringList prefixes()
    {
        QStringList out;
        for (int64_t row = 0; row < prefixList.RecordCount(); ++row)
            out << prefixList.Field(0).AsStringAt(row);
        return out;
    }
    void buildCatalogue() { BuildFieldCatalogue(vendorList, catalogue, {tableName, firstCount, skipCount}); }
};

// CPU time of this process in ms.
double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Timed {
    QString kind;
    double ms;
};

int run(const QStringList &args)
{
    const QString goFile = arg(args, QStringLiteral("--go"));
    const QString outFile = arg(args, QStringLiteral("--out"));
    const int moves = arg(args, QStringLiteral("--moves"), QStringLiteral("10")).toInt();
    const int thinkMs = arg(args, QStringLiteral("--think-ms"), QStringLiteral("0")).toInt();
    std::mt19937 random(arg(args, QStringLiteral("--seed"), QStringLiteral("1")).toUInt());
    if (goFile.isEmpty() || outFile.isEmpty()) {
        std::fprintf(stderr, "vorneth-workstation run: --go FILE and --out FILE are needed\n");
        return 2;
    }

    Workstation ws;
    QStringList byLength[4];
    QStringList names;
    try {
        ws.connection.Open();
        ws.buildCatalogue();
        for (int length = 1; length <= 3; ++length) {
            ws.loadPrefixes(PrefixForm::LengthChange, length);
            byLength[length] = ws.prefixes();
            if (byLength[length].isEmpty())
                throw VornethError(QStringLiteral("the prefix list at length %1 is empty").arg(length));
        }
        ws.load(ws.vendorList, CatalogueCommandText());
        const int nameField = ws.vendorList.FieldByName(QStringLiteral("PROVIDER_NAME")).Index();
        for (int64_t row = 0; row < ws.vendorList.RecordCount(); ++row)
            names << ws.vendorList.Field(nameField).AsStringAt(row).left(2);
    } catch (const VornethError &e) {
        std::fprintf(stderr, "vorneth-workstation: warm-up failed: %s\n", e.what());
        return 1;
    }
    {
        QFile ready(outFile + QStringLiteral(".ready"));
        if (!ready.open(QIODevice::WriteOnly))
            return 1;
    }

    // Wait for the common start.
    qint64 startMs = 0;
    double durationS = 0;
    for (;;) {
        QFile go(goFile);
        if (go.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> parts = go.readAll().trimmed().split(' ');
            if (parts.size() == 2) {
                startMs = parts[0].toLongLong();
                durationS = parts[1].toDouble();
                break;
            }
        }
        QThread::msleep(20);
    }
    while (QDateTime::currentMSecsSinceEpoch() < startMs)
        QThread::msleep(1);

    const double cpuAtStart = cpuMs();
    QElapsedTimer window;
    window.start();
    const qint64 endNs = qint64(durationS * 1e9);
    std::vector<Timed> timed;
    int64_t requests = 0, errors = 0;
    bool failed = false; // the last request's; a failed one gives no figure
    // Runs one request; counts it when it ended within the window.
    auto request = [&](const std::function<void()> &call) {
        if (window.nsecsElapsed() >= endNs)
            return false;
        try {
            call();
        } catch (const VornethError &e) {
            failed = true;
            if (++errors <= 3)
                std::fprintf(stderr, "vorneth-workstation: %s\n", e.what());
        }
        if (window.nsecsElapsed() >= endNs)
            return false;
        ++requests;
        return true;
    };
    auto think = [&] {
        if (thinkMs > 0)
            QThread::msleep(std::uniform_int_distribution<int>(thinkMs / 2, thinkMs * 3 / 2)(random));
    };
    auto pick = [&](const QStringList &list) {
        return list[std::uniform_int_distribution<qsizetype>(0, list.size() - 1)(random)];
    };

    bool going = true;
    while (going) {
        // The opening, timed as a whole.
        QElapsedTimer clock;
        clock.start();
        failed = false;
        going = request([&] { ws.buildCatalogue(); }) &&
                request([&] { ws.loadPrefixes(PrefixForm::FieldChange, 1); }) &&
                request([&] { ws.loadPrefixes(PrefixForm::StartUp, 1); }) &&
                request([&] { ws.loadVendors(1, ws.prefixList.Field(0).AsString()); });
        if (going && !failed)
            timed.push_back({QStringLiteral("open"), double(clock.nsecsElapsed()) / 1e6});
        for (int i = 0; going && i < moves; ++i) {
            think();
            const int draw = std::uniform_int_distribution<int>(0, 9)(random);
            const int length = draw < 5 ? 3 : draw < 9 ? 2 : 1;
            const QString prefix = pick(byLength[length]);
            clock.start();
            failed = false;
            going = request([&] { ws.loadVendors(length, prefix); });
            if (going && !failed)
                timed.push_back({QStringLiteral("move%1").arg(length), double(clock.nsecsElapsed()) / 1e6});
        }
        if (!going)
            break;
        think();
        // The second page's query as its condition builder writes it.
        const QString text = QStringLiteral("SELECT * FROM PROVIDER\r\n WHERE PROVIDER_NAME Like '%1%'\r\n")
                                 .arg(QString(pick(names)).replace(u'\'', QStringLiteral("''")));
        clock.start();
        failed = false;
        going = request([&] { ws.load(ws.vendorList, text); });
        if (going && !failed)
            timed.push_back({QStringLiteral("query"), double(clock.nsecsElapsed()) / 1e6});
        think();
    }

    const double cpuInWindow = cpuMs() - cpuAtStart;
    QFile out(outFile);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    QTextStream stream(&out);
    for (const Timed &t : timed)
        stream << t.kind << ' ' << QString::number(t.ms, 'f', 3) << '\n';
    stream << "requests " << requests << '\n'
           << "errors " << errors << '\n'
           << "cpu_ms " << QString::number(cpuInWindow, 'f', 1) << '\n';
    return 0;
}

double percentile(std::vector<double> &values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Nearest rank.
    const size_t rank = size_t(std::max(1.0, std::ceil(p / 100.0 * double(values.size()))));
    return values[std::min(rank, values.size()) - 1];
}

QString ms(double value)
{
    return value >= 100 ? QString::number(value, 'f', 0) : QString::number(value, 'f', 1);
}

int report(const QStringList &args)
{
    const double durationS = arg(args, QStringLiteral("--duration-s")).toDouble();
    const QString workstations = arg(args, QStringLiteral("--workstations"));
    const QString extra = arg(args, QStringLiteral("--extra"));
    std::map<QString, std::vector<double>> figures;
    int64_t requests = 0, errors = 0, files = 0, missing = 0;
    double cpu = 0;
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i].startsWith(QLatin1String("--"))) {
            ++i;
            continue;
        }
        QFile file(args[i]);
        if (!file.open(QIODevice::ReadOnly)) {
            ++missing;
            continue;
        }
        ++files;
        QTextStream in(&file);
        QString kind;
        while (!in.atEnd()) {
            const QStringList parts = in.readLine().split(u' ');
            if (parts.size() != 2)
                continue;
            if (parts[0] == u"requests")
                requests += parts[1].toLongLong();
            else if (parts[0] == u"errors")
                errors += parts[1].toLongLong();
            else if (parts[0] == u"cpu_ms")
                cpu += parts[1].toDouble();
            else {
                figures[parts[0]].push_back(parts[1].toDouble());
                if (parts[0].startsWith(u"move"))
                    figures[QStringLiteral("move")].push_back(parts[1].toDouble());
            }
        }
    }
    if (durationS <= 0 || files == 0) {
        std::fprintf(stderr, "vorneth-workstation report: --duration-s and result files are needed\n");
        return 2;
    }
    auto pair = [&](const char *kind) {
        std::vector<double> &v = figures[QString::fromLatin1(kind)];
        const double p50 = percentile(v, 50), p99 = percentile(v, 99);
        return ms(p50) + QStringLiteral(" / ") + ms(p99);
    };
    QTextStream(stdout) << "| " << workstations << " | "
                        << QString::number(double(requests) / durationS, 'f', 0) << " | " << pair("move")
                        << " | " << pair("move3") << " | " << pair("move2") << " | " << pair("move1") << " | "
                        << pair("query") << " | " << pair("open") << " | "
                        << figures[QStringLiteral("move")].size() << " | " << errors + missing << " | "
                        << QString::number(cpu / 1e3 / durationS, 'f', 1) << " |"
                        << (extra.isEmpty() ? QString() : u' ' + extra + QStringLiteral(" |")) << '\n';
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == u"run")
        return run(args);
    if (args.value(0) == u"report")
        return report(args);
    std::fprintf(stderr, "usage: vorneth-workstation run --go FILE --out FILE [--seed N] [--moves N] "
                         "[--think-ms N]\n       vorneth-workstation report --duration-s D --workstations N "
                         "FILE...\n");
    return 2;
}
