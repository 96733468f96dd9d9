/*
 * Generates vendor rows whose values are random-looking but reproducible. SampleGenerator::fill
 * seeds an Rng from the sample seed and the row index, then lets a RowBuilder set columns one
 * after another from the value pools. Related columns share a draw or are copied from columns set
 * earlier, so the order of the steps matters. Each draw advances the same Rng: adding, removing or
 * reordering one changes the later values of that row, but not other rows.
 */
#include "tools/sample/sample_generator.h"

#include "tools/sample/business_number.h"
#include "tools/sample/value_pools.h"

#include <cassert>
#include <cstdio>

namespace vorneth::sample
{

namespace
{

// Column positions, in table order (checked against providerColumns() once).
enum Col : int {
    PROVIDER_ID,
    PROVIDER_NAME,
    PROVIDER_SNAME,
    INVO_HEAD,
    BUSINESS_NUM,
    PROVIDER_BOSS,
    E_MAIL,
    LIAISON,
    CON_PHONE,
    CON_ADD,
    LIAISON_B,
    CON_PHONEB,
    PROVIDER_PHONE,
    PROVIDER_FAX,
    MAIL_NUM,
    TAX_KIND,
    PROVIDER_ADD,
    FACTORY_ADD,
    FAC_PHONE,
    BANK_ID,
    BANK_NAME,
    BANK_TITLE,
    BANK_ACCID,
    REMARK,
    STATE,
    CR_DATE,
    CONTRACT_SDATE,
    CONTRACT_EDATE,
    PS_NAME,
    PS_ADD,
    PS_PHONE,
    PS_FAX,
    PROVIDER_CLASSID,
    PROVIDER_CLASSNAME,
    ORDER_FLAG,
    ORDER_RECNAME,
    ORDER_RECADD,
    ORDER_FAX,
    ACC_FLAG,
    ACC_RECNAME,
    ACC_RECADD,
    ACC_UPPER,
    BEFORE_NOTPAY,
    BEFORE_ADVPAY,
    NOTPAY,
    ADVPAY,
    CLOSE_ACCDATE,
    PRICE_FLAG,
    CHG_DATE,
    CHG_USER,
    COLUMN_COUNT
};
// Catches a column added on one side only; it compares counts, so a swapped pair would pass.
static_assert(COLUMN_COUNT == kProviderColumnCount);

// SplitMix64: tiny, fast and fully specified, so the data is the same on
// every platform and library version (std:: distributions are not).
class Rng
{
public:
    explicit Rng(uint64_t state) : m_s(state) {}
    uint64_t next()
    {
        uint64_t z = (m_s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Takes the high half of a 128-bit product, which scales a 64-bit draw to 0..n-1 without a
    // division. A draw of 2^63 with n = 10 gives 5. n must be positive.
    int below(int n) { return int((unsigned __int128)next() * unsigned(n) >> 64); }
    // Both ends are included: between(2, 4) is 2 + below(3), so 2, 3 or 4.
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    // True with the given chance in percent.
    bool percent(int p) { return below(100) < p; }
    // The span must not be empty, since below(0) yields 0 and item 0 would be read. The result
    // refers to the pool's own element.
    template <class T> const T &pick(std::span<const T> items)
    {
        return items[size_t(below(int(items.size())))];
    }

private:
    uint64_t m_s;
};

void appendInt(std::string &s, int64_t v, int width = 0)
{
    // A 64-bit number needs at most 20 characters with its sign, plus the terminator. The width
    // only pads with zeros, so 7 at width 2 gives "07"; widths must stay below the buffer size.
    char buf[24];
    const int n = std::snprintf(buf, sizeof buf, "%0*lld", width, static_cast<long long>(v));
    s.append(buf, size_t(n));
}

void appendDigits(std::string &s, Rng &rng, int count)
{
    for (int i = 0; i < count; ++i)
        s.push_back(char('0' + rng.below(10)));
}

// Days since 1970-01-01 to "YYYY/MM/DD" (the civil-from-days algorithm).
void appendDate(std::string &s, int64_t days)
{
    // Moves day 0 to 0000-03-01, so that years start in March and a leap day falls at the end of
    // its year. Day 20089 becomes 739557: era 5, day 9072 of the era, year 24, day 306 of that
    // year, month index 10, hence 2025/01/01. The truncating divisions need a shifted day that is
    // not negative.
    days += 719468;
    const int64_t era = days / 146097;
    const int64_t doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year before, so they add one: 24 + 2000 + 1 =
    // 2025.
    const int64_t y = yoe + era * 400 + (m <= 2);
    appendInt(s, y, 4);
    s.push_back('/');
    appendInt(s, m, 2);
    s.push_back('/');
    appendInt(s, d, 2);
}

const char *const kUsers[] = {"admin", "sysadm", "U0012", "U0348", "U1024", "mary.chen", "john.lin"};

constexpr int64_t kDay1995 = 9131;     // 1995-01-01
constexpr int64_t kDay2025 = 20089;    // 2025-01-01
constexpr int64_t kLastChange = 20269; // 2025-06-30

// Fills columns of one row; every column starts NULL and is set explicitly.
class RowBuilder
{
public:
    // Only the null flags are reset. Text and numbers of the previous row stay in the reused
    // SampleRow, so a reader must check the flag before using a value.
    RowBuilder(SampleRow &row, Rng &rng) : r(row), rng(rng) { r.null.fill(true); }

    // Marks the column as present and returns its emptied string for appending. The reference
    // stays valid while other columns are set, because the strings sit in a fixed array.
    std::string &set(int col)
    {
        r.null[size_t(col)] = false;
        std::string &s = r.text[size_t(col)];
        s.clear();
        return s;
    }
    // The value must not be a null pointer, which is why results of choose() are tested before
    // they are passed here.
    void set(int col, const char *value) { set(col) = value; }
    // A NULL source leaves the target as it was, which for a column not yet set means NULL as
    // well.
    void copy(int to, int from)
    {
        if (!r.null[size_t(from)])
            set(to) = r.text[size_t(from)];
    }
    void setReal(int col, double v)
    {
        r.null[size_t(col)] = false;
        r.real[size_t(col)] = v;
        r.text[size_t(col)].clear();
    }
    bool isSet(int col) const { return !r.null[size_t(col)]; }

    void person(int col)
    {
        std::string &s = set(col);
        s = rng.pick(pools::surnames());
        s += rng.pick(pools::givenChars());
        if (rng.percent(85))
            s += rng.pick(pools::givenChars());
    }

    // The area code comes without its leading zero, and its length and value select the grouping.
    // Area "2" gives the form 02-2xxx-xxxx, with a first local digit from 2 to 8. About 8 % of
    // landline numbers get an extension of two to four digits after '#'.
    void phone(int col, const pools::District &d, bool allowMobile)
    {
        std::string &s = set(col);
        const std::string_view area = d.area;
        if (allowMobile && rng.percent(20)) {
            s += "09";
            appendDigits(s, rng, 2);
            s += '-';
            appendDigits(s, rng, 3);
            s += '-';
            appendDigits(s, rng, 3);
            return;
        }
        s += '0';
        s += area;
        s += '-';
        if (area.size() == 2) { // 037-xxx-xxx, 049-xxx-xxxx
            appendDigits(s, rng, 3);
            s += '-';
            appendDigits(s, rng, area == "49" ? 4 : 3);
        } else if (area == "2" || area == "4") { // eight-digit local numbers
            s += char('2' + rng.below(7));
            appendDigits(s, rng, 3);
            s += '-';
            appendDigits(s, rng, 4);
        } else {
            s += char('2' + rng.below(7));
            appendDigits(s, rng, 2);
            s += '-';
            appendDigits(s, rng, 4);
        }
        if (rng.percent(8)) {
            s += '#';
            appendDigits(s, rng, rng.between(2, 4));
        }
    }

    void address(int col, const pools::District &d)
    {
        static const char *const kNumerals[] = {"一", "二", "三", "四", "五"};
        std::string &s = set(col);
        s += d.city;
        s += d.district;
        s += rng.pick(pools::roads());
        if (rng.percent(25)) {
            s += kNumerals[rng.below(5)];
            s += "段";
        }
        if (rng.percent(15)) {
            appendInt(s, rng.between(1, 300));
            s += "巷";
            if (rng.percent(30)) {
                appendInt(s, rng.between(1, 40));
                s += "弄";
            }
        }
        appendInt(s, rng.between(1, 999));
        s += "號";
        if (rng.percent(10)) {
            s += "之";
            appendInt(s, rng.between(1, 9));
        }
        if (rng.percent(40)) {
            appendInt(s, rng.between(1, 28));
            s += "樓";
        }
    }

    // A company name from parts; the short name is its leading words.
    void company(int nameCol, int shortCol)
    {
        std::string &name = set(nameCol);
        const char *place = rng.pick(pools::companyPlaces());
        const char *core = rng.pick(pools::companyCores());
        const char *kind = rng.pick(pools::companyKinds());
        name = place;
        name += core;
        if (rng.percent(20))
            name += rng.pick(pools::companyCores());
        name += kind;
        name += rng.pick(pools::companySuffixes());
        if (rng.percent(5)) {
            // The length is in bytes: these characters take three bytes each in UTF-8, so the city
            // name must hold at least six bytes.
            name += std::string_view(rng.pick(pools::districts()).city, 6); // two characters of the city
            name += "分公司";
        }
        // A negative shortCol means that no short name is wanted. The optional second core word is
        // left out of the short name.
        if (shortCol >= 0) {
            std::string &s = set(shortCol);
            s = place;
            s += core;
            if (rng.percent(30))
                s += kind;
        }
    }

    // An amount in whole dollars or with cents; sometimes zero.
    void amount(int col, int nullPercent, int maxDollars)
    {
        // The chances apply in turn: with nullPercent 30, 30 % of rows are NULL, 40 % of the rest
        // (28 %) are zero and 42 % are positive.
        if (rng.percent(nullPercent))
            return;
        if (rng.percent(40)) {
            setReal(col, 0.0);
            return;
        }
        // Counting in whole cents leaves one rounding step, the final division: 1234 dollars and
        // 56 cents are 123456, stored as 1234.56.
        const int64_t cents =
            int64_t(rng.between(1, maxDollars)) * 100 + (rng.percent(30) ? rng.below(100) : 0);
        setReal(col, double(cents) / 100.0);
    }

    SampleRow &r;
    Rng &rng;
};

// Walks the weights, taking each off the roll until it fits. With {85, 7, 5} a roll of 88 fails
// the first, leaves 3 and picks the second; rolls 97 to 99 run through to NULL. The weights should
// not add up to more than 100.
const char *choose(Rng &rng, std::initializer_list<std::pair<int, const char *>> weighted)
{
    int roll = rng.below(100);
    for (const auto &[w, v] : weighted) {
        if (roll < w)
            return v;
        roll -= w;
    }
    return nullptr; // the remaining percent: NULL
}

} // namespace

SampleGenerator::SampleGenerator(int64_t rows, uint64_t seed) : m_layout(rows), m_seed(seed)
{
    // Spot-checks two positions of the enum against the column table; the check disappears when
    // NDEBUG is defined.
    assert(providerColumnIndex(QLatin1String("CHG_USER")) == CHG_USER &&
           providerColumnIndex(QLatin1String("ACC_UPPER")) == ACC_UPPER);
}

void SampleGenerator::fill(int64_t index, SampleRow &row) const
{
    // Unsigned multiplication wraps, so large indexes are well defined. Row 0 starts from the
    // plain seed.
    Rng rng(m_seed ^ (uint64_t(index) * 0xD1B54A32D192ED03ull));
    // This draw is thrown away, yet it is part of the sequence: without it the generated values of
    // all rows would change.
    rng.next();
    RowBuilder b(row, rng);

    b.set(PROVIDER_ID) = m_layout.idAt(index);

    // A few vendors per thousand carry a single quote in their names, so the
    // dialog's query texts meet quotes in real data.
    if (index % 500 == 7) {
        // Rows 7, 507 and 1007 take entries 0, 1 and 2, wrapping round at the end of the pool.
        const auto &q = pools::quotedNames()[size_t(index / 500) % pools::quotedNames().size()];
        b.set(PROVIDER_NAME, q.name);
        b.set(PROVIDER_SNAME, q.shortName);
    } else {
        b.company(PROVIDER_NAME, PROVIDER_SNAME);
    }
    // The second chance applies to the remaining 15 %: about 9.75 % get an unrelated company name
    // and 5.25 % stay NULL.
    if (rng.percent(85))
        b.copy(INVO_HEAD, PROVIDER_NAME);
    else if (rng.percent(65))
        b.company(INVO_HEAD, -1);

    if (rng.percent(95)) {
        std::string &s = b.set(BUSINESS_NUM);
        appendDigits(s, rng, 7);
        // The check digit is computed from the seven digits already in s, so it has to be appended
        // last.
        s += char('0' + businessCheckDigit(s));
    }
    if (rng.percent(97))
        b.person(PROVIDER_BOSS);
    if (rng.percent(85)) {
        std::string &s = b.set(E_MAIL);
        s += rng.pick(pools::mailRoles());
        s += '@';
        s += rng.pick(pools::asciiTokens());
        appendInt(s, rng.below(1000));
        s += rng.percent(70) ? ".com.tw" : ".com";
    }

    // One district serves the vendor's addresses, phone numbers and postal code, so that they
    // agree with each other.
    const pools::District &home = rng.pick(pools::districts());
    if (rng.percent(95))
        b.person(LIAISON);
    // A contact phone is made only for a vendor that has a contact person.
    if (b.isSet(LIAISON) && rng.percent(95))
        b.phone(CON_PHONE, home, true);
    if (rng.percent(98))
        b.address(PROVIDER_ADD, home);
    if (rng.percent(50))
        b.copy(CON_ADD, PROVIDER_ADD);
    else if (rng.percent(60))
        b.address(CON_ADD, home);
    if (rng.percent(40)) {
        b.person(LIAISON_B);
        b.phone(CON_PHONEB, home, true);
    }
    if (rng.percent(98))
        b.phone(PROVIDER_PHONE, home, false);
    if (rng.percent(85))
        b.phone(PROVIDER_FAX, home, false);
    // One roll splits three ways: 70 % get the district code alone, 25 % the code with two more
    // digits, and 5 % stay NULL.
    if (const int roll = rng.below(100); roll < 70) {
        b.set(MAIL_NUM, home.zip);
    } else if (roll < 95) {
        std::string &s = b.set(MAIL_NUM);
        s = home.zip;
        appendDigits(s, rng, 2);
    }
    if (const char *tax = choose(rng, {{85, "應稅"}, {7, "免稅"}, {5, "零稅率"}}))
        b.set(TAX_KIND, tax);
    if (rng.percent(40)) {
        const pools::District &plant = rng.pick(pools::districts());
        b.address(FACTORY_ADD, plant);
        b.phone(FAC_PHONE, plant, false);
    }

    // The bank columns are filled as a group, so a vendor without a bank has NULL in all of them.
    // A code with branch digits also forces a branch into the bank name.
    if (rng.percent(80)) {
        const pools::Bank &bank = rng.pick(pools::banks());
        std::string &id = b.set(BANK_ID);
        id = bank.code;
        const bool branch = rng.percent(40);
        if (branch)
            appendDigits(id, rng, 4);
        std::string &name = b.set(BANK_NAME);
        name = bank.name;
        if (branch || rng.percent(50)) {
            name += ' ';
            name += rng.pick(pools::bankBranches());
            name += "分行";
        }
        if (rng.percent(90))
            b.copy(BANK_TITLE, PROVIDER_NAME);
        else
            b.copy(BANK_TITLE, PROVIDER_BOSS);
        appendDigits(b.set(BANK_ACCID), rng, rng.between(12, 14));
    }
    if (rng.percent(15))
        b.set(REMARK, rng.pick(pools::remarks()));
    b.set(STATE, rng.percent(92) ? "N" : "Y");

    // The upper bound is exclusive, so the latest creation day is 2024-12-31.
    const int64_t created = kDay1995 + rng.below(int(kDay2025 - kDay1995));
    appendDate(b.set(CR_DATE), created);
    if (rng.percent(70)) {
        const int64_t start = created + rng.below(90);
        appendDate(b.set(CONTRACT_SDATE), start);
        // The end is the last day covered, with a year counted as 365 days: one year from
        // 2021/01/01 ends on 2021/12/31. A leap day in the span makes it end one day earlier.
        appendDate(b.set(CONTRACT_EDATE), start + 365 * rng.between(1, 5) - 1);
    }

    if (rng.percent(15)) {
        const pools::District &agent = rng.pick(pools::districts());
        b.company(PS_NAME, -1);
        b.address(PS_ADD, agent);
        b.phone(PS_PHONE, agent, true);
        if (rng.percent(70))
            b.phone(PS_FAX, agent, false);
    }
    if (rng.percent(90)) {
        const pools::VendorClass &c = rng.pick(pools::vendorClasses());
        b.set(PROVIDER_CLASSID, c.id);
        b.set(PROVIDER_CLASSNAME, c.name);
    }

    if (const char *f = choose(rng, {{40, "傳真"}, {15, "郵寄"}, {15, "電話"}, {10, "EDI"}, {10, "網路"}}))
        b.set(ORDER_FLAG, f);
    if (rng.percent(60))
        b.person(ORDER_RECNAME);
    if (rng.percent(50))
        b.copy(ORDER_RECADD, PROVIDER_ADD);
    // PROVIDER_FAX may itself be NULL, so fewer than half of the rows get a value here.
    if (rng.percent(50))
        b.copy(ORDER_FAX, PROVIDER_FAX);
    if (const char *f = choose(rng, {{50, "月結"}, {15, "傳真"}, {15, "郵寄"}, {10, "EDI"}}))
        b.set(ACC_FLAG, f);
    if (rng.percent(60))
        b.person(ACC_RECNAME);
    if (rng.percent(50))
        b.copy(ACC_RECADD, PROVIDER_ADD);

    // Gives 50,000 to 5,000,000 in steps of 10,000.
    if (rng.percent(80))
        b.setReal(ACC_UPPER, double(rng.between(5, 500)) * 10000.0);
    b.amount(BEFORE_NOTPAY, 30, 2'000'000);
    b.amount(BEFORE_ADVPAY, 30, 200'000);
    b.amount(NOTPAY, 20, 3'000'000);
    b.amount(ADVPAY, 20, 300'000);

    if (const char *d = choose(
            rng, {{30, "25"}, {15, "月底"}, {10, "05"}, {10, "10"}, {10, "15"}, {10, "20"}, {5, "30"}}))
        b.set(CLOSE_ACCDATE, d);
    if (const char *p = choose(rng, {{50, "A"}, {30, "B"}, {15, "C"}}))
        b.set(PRICE_FLAG, p);

    // The cap lies after the latest creation day, so a change date cannot precede CR_DATE.
    appendDate(b.set(CHG_DATE), std::min(kLastChange, created + rng.below(4000)));
    if (rng.percent(60))
        b.set(CHG_USER, rng.pick(std::span<const char *const>(kUsers)));
    else
        b.person(CHG_USER);
}

} // namespace vorneth::sample
