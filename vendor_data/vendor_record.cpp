/*
 * Holds the vendor list's field definitions as one constant table, built in memory on first use
 * and handed out by reference, so callers share a single copy. Nothing here reads the database: a
 * change to a column of the table has to be repeated in this list by hand, at the same position.
 */
#include "vendor_data/vendor_record.h"

namespace vorneth
{

using namespace Qt::StringLiterals;

// The list is a function-local static: the first call builds it, with the language guarding
// against two threads doing so at once, and later calls only return it. Position carries meaning,
// PROVIDER_ID being index 0 and CHG_USER index 49, so an entry inserted in the middle shifts each
// one after it. Look fields up by name rather than by label, since labels repeat: ORDER_RECADD and
// ACC_RECADD are both 寄單地址. Dates are held as text, and the five amounts from ACC_UPPER to ADVPAY
// are the only reals. PROVIDER_ID alone is required.
const std::vector<FieldDef> &vendorRecordFields()
{
    // The PROVIDER table's columns in table order: name, type, width (0 for a
    // real), display label, required.
    static const std::vector<FieldDef> fields{
        {u"PROVIDER_ID"_s, FieldType::Text, 10, u"廠商編號"_s, true},
        {u"PROVIDER_NAME"_s, FieldType::Text, 50, u"廠商名稱"_s, false},
        {u"PROVIDER_SNAME"_s, FieldType::Text, 20, u"廠商簡稱"_s, false},
        {u"INVO_HEAD"_s, FieldType::Text, 50, u"發票抬頭"_s, false},
        {u"BUSINESS_NUM"_s, FieldType::Text, 10, u"統一編號"_s, false},
        {u"PROVIDER_BOSS"_s, FieldType::Text, 20, u"負責人"_s, false},
        {u"E_MAIL"_s, FieldType::Text, 50, u"電子信箱"_s, false},
        {u"LIAISON"_s, FieldType::Text, 20, u"聯絡人員"_s, false},
        {u"CON_PHONE"_s, FieldType::Text, 20, u"連絡電話"_s, false},
        {u"CON_ADD"_s, FieldType::Text, 60, u"連絡地址"_s, false},
        {u"LIAISON_B"_s, FieldType::Text, 20, u"連絡人員"_s, false},
        {u"CON_PHONEB"_s, FieldType::Text, 20, u"聯絡電話"_s, false},
        {u"PROVIDER_PHONE"_s, FieldType::Text, 20, u"公司電話"_s, false},
        {u"PROVIDER_FAX"_s, FieldType::Text, 20, u"傳真號碼"_s, false},
        {u"MAIL_NUM"_s, FieldType::Text, 5, u"郵遞區號"_s, false},
        {u"TAX_KIND"_s, FieldType::Text, 10, u"稅別"_s, false},
        {u"PROVIDER_ADD"_s, FieldType::Text, 60, u"公司地址"_s, false},
        {u"FACTORY_ADD"_s, FieldType::Text, 60, u"工廠地址"_s, false},
        {u"FAC_PHONE"_s, FieldType::Text, 20, u"公司電話"_s, false},
        {u"BANK_ID"_s, FieldType::Text, 20, u"銀行代號"_s, false},
        {u"BANK_NAME"_s, FieldType::Text, 50, u"銀行名稱"_s, false},
        {u"BANK_TITLE"_s, FieldType::Text, 50, u"銀樓抬頭"_s, false},
        {u"BANK_ACCID"_s, FieldType::Text, 20, u"銀行帳號"_s, false},
        {u"REMARK"_s, FieldType::Text, 200, u"備註"_s, false},
        {u"STATE"_s, FieldType::Text, 10, u"停止往來"_s, false},
        {u"CR_DATE"_s, FieldType::Text, 10, u"建檔日期"_s, false},
        {u"CONTRACT_SDATE"_s, FieldType::Text, 10, u"合約起始日"_s, false},
        {u"CONTRACT_EDATE"_s, FieldType::Text, 10, u"合約終止日"_s, false},
        {u"PS_NAME"_s, FieldType::Text, 50, u"代理商"_s, false},
        {u"PS_ADD"_s, FieldType::Text, 60, u"代理地址"_s, false},
        {u"PS_PHONE"_s, FieldType::Text, 20, u"電話"_s, false},
        {u"PS_FAX"_s, FieldType::Text, 20, u"傳真"_s, false},
        {u"PROVIDER_CLASSID"_s, FieldType::Text, 10, u"廠商分類"_s, false},
        {u"PROVIDER_CLASSNAME"_s, FieldType::Text, 20, u"分類名稱"_s, false},
        {u"ORDER_FLAG"_s, FieldType::Text, 5, u"訂單方式"_s, false},
        {u"ORDER_RECNAME"_s, FieldType::Text, 20, u"接單人員"_s, false},
        {u"ORDER_RECADD"_s, FieldType::Text, 60, u"寄單地址"_s, false},
        {u"ORDER_FAX"_s, FieldType::Text, 20, u"訂單傳真"_s, false},
        {u"ACC_FLAG"_s, FieldType::Text, 5, u"對帳方式"_s, false},
        {u"ACC_RECNAME"_s, FieldType::Text, 20, u"收單人員"_s, false},
        {u"ACC_RECADD"_s, FieldType::Text, 60, u"寄單地址"_s, false},
        {u"ACC_UPPER"_s, FieldType::Real, 0, u"帳款額度"_s, false},
        {u"BEFORE_NOTPAY"_s, FieldType::Real, 0, u"期初未付"_s, false},
        {u"BEFORE_ADVPAY"_s, FieldType::Real, 0, u"期初預付"_s, false},
        {u"NOTPAY"_s, FieldType::Real, 0, u"未付貨款"_s, false},
        {u"ADVPAY"_s, FieldType::Real, 0, u"預付貨款"_s, false},
        {u"CLOSE_ACCDATE"_s, FieldType::Text, 2, u"結帳日期"_s, false},
        {u"PRICE_FLAG"_s, FieldType::Text, 1, u"價格類別"_s, false},
        {u"CHG_DATE"_s, FieldType::Text, 10, u"異動日期"_s, false},
        {u"CHG_USER"_s, FieldType::Text, 10, u"異動人員"_s, false},
    };
    // The reference stays valid until static objects are destroyed at program exit, so callers may
    // keep it or pointers to its entries. The vector is const and never grows after it is built; a
    // caller that wants a different set of fields has to copy it first.
    return fields;
}

} // namespace vorneth
