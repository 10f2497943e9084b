/*
 * Parses the seed JSON into a Catalogue one section at a time (products, updates, recommendations,
 * links, ad_clicks) and stops at the first fault. A Reader performs each field read: on a fault it
 * writes the message into the caller's error string through a reference and returns false, so
 * parse can return at once. Items build up in a local Catalogue that is moved into the caller's
 * only after every check passes, so a failure leaves the caller's catalogue unchanged. load reads
 * a file whole, hands it to parse and puts the path in front of any message.
 */
#include "CSeed.h"

#include "ServerUtil.h"

#include <fstream>
#include <set>
#include <sstream>

namespace asrv {

namespace seed {

namespace {

// Holds the base URL for "${base}" and a reference to the caller's error string, which must
// outlive it. With each reader, an absent optional key succeeds and leaves out as it was, so
// struct defaults stand.
class Reader
{
public:
    Reader(std::string baseUrl, std::string& error) : m_base(std::move(baseUrl)), m_error(error) {}

    bool text(const Json::Value& object, const char* key, std::string& out, const std::string& where,
              bool required = true)
    {
        // A non-object reads as null here, so the key counts as absent instead of being looked up
        // in it.
        const Json::Value& v = object.isObject() ? object[key] : Json::Value::nullSingleton();
        if (v.isNull() && !required) {
            return true;
        }
        // Numbers, booleans and a null for a required key all fail; nothing is converted to text.
        if (!v.isString()) {
            return fail(where + ": \"" + key + "\" must be a text");
        }
        out = v.asString();
        return true;
    }

    bool integer(const Json::Value& object, const char* key, int& out, const std::string& where,
                 bool required = true)
    {
        const Json::Value& v = object[key];
        if (v.isNull() && !required) {
            return true;
        }
        if (!v.isInt()) {
            return fail(where + ": \"" + key + "\" must be an integer");
        }
        out = v.asInt();
        return true;
    }

    // A boolean is always optional: absent or null leaves out untouched.
    bool boolean(const Json::Value& object, const char* key, bool& out, const std::string& where)
    {
        const Json::Value& v = object[key];
        if (v.isNull()) {
            return true;
        }
        if (!v.isBool()) {
            return fail(where + ": \"" + key + "\" must be true or false");
        }
        out = v.asBool();
        return true;
    }

    // An http(s) URL after "${base}" is put in; empty allowed when not required.
    bool url(const Json::Value& object, const char* key, std::string& out, const std::string& where,
             bool required = true)
    {
        if (!text(object, key, out, where, required)) {
            return false;
        }
        const std::string placeholder = "${base}";
        for (std::size_t at = out.find(placeholder); at != std::string::npos;
             at = out.find(placeholder, at)) {
            out.replace(at, placeholder.size(), m_base);
            at += m_base.size();
        }
        // An empty optional URL passes; an empty required one fails the scheme check below.
        if (out.empty() && !required) {
            return true;
        }
        if (out.rfind("https://", 0) != 0 && out.rfind("http://", 0) != 0) {
            return fail(where + ": \"" + key + "\" must be an http or https URL");
        }
        return true;
    }

    // Returns false so callers can write return r.fail(...) in one step.
    bool fail(const std::string& message)
    {
        m_error = message;
        return false;
    }

private:
    std::string m_base;
    std::string& m_error;
};

bool isSha256(const std::string& text)
{
    // Upper-case hex digits are refused.
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

bool arrayOf(const Json::Value& root, const char* key, Reader& r)
{
    // A missing key reads as null, which the loops in parse iterate as an empty list.
    const Json::Value& v = root[key];
    return v.isNull() || v.isArray() || r.fail(std::string("\"") + key + "\" must be an array");
}

} // namespace

bool parse(const std::string& text, const std::string& baseUrl, Catalogue& catalogue, std::string& error)
{
    Json::Value root;
    std::string parseError;
    if (!parseJson(text, root, &parseError)) {
        error = "not JSON: " + parseError;
        return false;
    }
    Reader r(baseUrl, error);
    if (!root.isObject()) {
        return r.fail("the seed must be a JSON object");
    }
    Catalogue c;
    std::set<std::string> productIds;
    // All four list types are checked before any item, so a wrong type is reported ahead of item
    // faults; "recommendations" is an object and is checked on its own below.
    if (!arrayOf(root, "products", r) || !arrayOf(root, "updates", r) || !arrayOf(root, "links", r) ||
        !arrayOf(root, "ad_clicks", r)) {
        return false;
    }
    for (const Json::Value& item : root["products"]) {
        Product p;
        // c.products.size() equals the item's position, because each accepted item is pushed
        // before the next is read.
        const std::string where = "products[" + std::to_string(c.products.size()) + "]";
        if (!item.isObject() || !r.text(item, "id", p.id, where) || !r.text(item, "name", p.name, where) ||
            !r.integer(item, "scan_login_method", p.scanLoginMethod, where, false)) {
            // A non-empty error means a reader already reported the fault and its message stands;
            // otherwise the item failed isObject.
            return !error.empty() ? false : r.fail(where + " must be an object");
        }
        if (p.id.empty() || !productIds.insert(p.id).second) {
            return r.fail(where + ": empty or repeated id");
        }
        c.products.push_back(p);
    }
    std::set<std::string> updateIds;
    for (const Json::Value& item : root["updates"]) {
        UpdateConfig u;
        const std::string where = "updates[" + std::to_string(c.updates.size()) + "]";
        if (!item.isObject()) {
            return r.fail(where + " must be an object");
        }
        if (!r.text(item, "soft_id", u.softId, where) || !r.text(item, "ver", u.version, where) ||
            !r.url(item, "url", u.url, where) || !r.text(item, "updateDetails", u.details, where, false) ||
            !r.boolean(item, "force_upgrade", u.forceUpgrade, where) ||
            !r.text(item, "sha256", u.sha256, where)) {
            return false;
        }
        bool valid = false;
        // Only the validity flag is used; the version is compared with itself just to have it
        // checked.
        compareVersions(u.version, u.version, &valid);
        if (!valid) {
            return r.fail(where + ": \"ver\" must be numbers and dots");
        }
        if (!isSha256(u.sha256)) {
            return r.fail(where + ": \"sha256\" must be 64 lower-case hex digits");
        }
        if (!updateIds.insert(u.softId).second) {
            return r.fail(where + ": repeated soft_id");
        }
        c.updates.push_back(u);
    }
    // Keys are product ids but are not checked against the products read above; a missing object
    // has no members, so the loop is skipped.
    const Json::Value& recommend = root["recommendations"];
    if (!recommend.isNull() && !recommend.isObject()) {
        return r.fail("\"recommendations\" must be an object of arrays by product id");
    }
    for (const std::string& forId : recommend.getMemberNames()) {
        const Json::Value& list = recommend[forId];
        if (!list.isArray()) {
            return r.fail("recommendations." + forId + " must be an array");
        }
        // Position counts within one product's list: the second item of recommendations.p gets 1.
        int position = 0;
        for (const Json::Value& item : list) {
            Recommendation rec;
            rec.forSoftId = forId;
            rec.position = position;
            const std::string where = "recommendations." + forId + "[" + std::to_string(position) + "]";
            if (!item.isObject()) {
                return r.fail(where + " must be an object");
            }
            // The page url is optional but exe_download is required; both go through the "${base}"
            // substitution.
            if (!r.integer(item, "id", rec.id, where) || !r.text(item, "name", rec.name, where) ||
                !r.text(item, "soft_identity", rec.softIdentity, where) ||
                !r.url(item, "url", rec.url, where, false) ||
                !r.url(item, "exe_download", rec.exeDownload, where) ||
                !r.text(item, "hint", rec.hint, where, false) ||
                !r.integer(item, "status", rec.status, where, false) ||
                !r.integer(item, "down_mode", rec.downMode, where, false)) {
                return false;
            }
            c.recommendations.push_back(rec);
            ++position;
        }
    }
    // Links are unique by the pair: one act may appear with several names.
    std::set<std::pair<std::string, std::string>> linkKeys;
    for (const Json::Value& item : root["links"]) {
        LinkTarget l;
        const std::string where = "links[" + std::to_string(c.links.size()) + "]";
        if (!item.isObject()) {
            return r.fail(where + " must be an object");
        }
        if (!r.text(item, "act", l.act, where) || !r.text(item, "name", l.name, where) ||
            !r.url(item, "url", l.url, where)) {
            return false;
        }
        if (!linkKeys.insert({l.act, l.name}).second) {
            return r.fail(where + ": repeated act and name");
        }
        c.links.push_back(l);
    }
    std::set<std::string> clickDevices;
    for (const Json::Value& item : root["ad_clicks"]) {
        AdClick a;
        const std::string where = "ad_clicks[" + std::to_string(c.adClicks.size()) + "]";
        if (!item.isObject()) {
            return r.fail(where + " must be an object");
        }
        if (!r.text(item, "device_code", a.deviceCode, where) ||
            !r.text(item, "strategy", a.strategy, where) || !r.text(item, "bd_vid", a.bdVid, where) ||
            !r.text(item, "qhclickid", a.qhclickid, where, false)) {
            return false;
        }
        if (!clickDevices.insert(a.deviceCode).second) {
            return r.fail(where + ": repeated device_code");
        }
        c.adClicks.push_back(a);
    }
    // The only write to the caller's catalogue.
    catalogue = std::move(c);
    return true;
}

bool load(const std::string& path, const std::string& baseUrl, Catalogue& catalogue, std::string& error)
{
    // Binary mode hands the bytes to the parser unchanged.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the seed file " + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (!parse(text.str(), baseUrl, catalogue, error)) {
        // e.g. "seed.json: updates[1]: repeated soft_id".
        error = path + ": " + error;
        return false;
    }
    return true;
}

} // namespace seed

} // namespace asrv
