// The Qt-facing JSON additions over jsoncpp.

#include "JsonUtil.h"

#include <QEventLoop>
#include <QMetaType>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>

namespace {

// Parses text through jsonx::parse and records a non-fatal failure naming the text when parsing
// fails, so each table row stays one expression; the caller gets whatever value parse left behind.
Json::Value parsed(const char* text)
{
    Json::Value value;
    EXPECT_TRUE(jsonx::parse(std::string(text), value)) << text;
    return value;
}

TEST(JsonAsQString, Table)
{
    // Each row pairs a value with its expected QString. Null gives a null QString while "" gives
    // an empty one. Reals come out with six significant digits, so 1234567.0 becomes
    // "1.23457e+06". A string with an embedded zero byte ends at that byte, so "a\0b" gives "a".
    const struct
    {
        Json::Value value;
        QString expected;
    } cases[] = {
        {Json::Value(), QString()},
        {Json::Value(-5), "-5"},
        {Json::Value(Json::UInt(4294967295u)), "4294967295"},
        {Json::Value(Json::Int64(-9000000000LL)), "-9000000000"},
        {Json::Value(Json::UInt64(18446744073709551615ULL)), "18446744073709551615"},
        {Json::Value(0.1), "0.1"},
        {Json::Value(1234567.0), "1.23457e+06"},
        {Json::Value(2.5), "2.5"},
        {Json::Value("\xE4\xBD\xA0\xE5\xA5\xBD"), QString::fromUtf8("\xE4\xBD\xA0\xE5\xA5\xBD")},
        {Json::Value(std::string("a\0b", 3)), "a"},
        {Json::Value(""), ""},
        {Json::Value(true), "true"},
        {Json::Value(false), "false"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jsonx::asQString(c.value), c.expected) << c.value.toStyledString();
    }
    // Arrays and objects have no text form, so the conversion must throw std::runtime_error with
    // exactly this message; ADD_FAILURE marks the case where nothing was thrown.
    for (const Json::Value& v : {Json::Value(Json::arrayValue), Json::Value(Json::objectValue)}) {
        try {
            jsonx::asQString(v);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Type is not convertible to string");
        }
    }
}

enum class Outcome { Value, InvalidArgument, OutOfRange, RuntimeError };

// Runs one call and sorts its result into the four outcomes. A return must match an expected Value
// and, only then, the expected number; each caught exception kind must match the row's outcome. An
// exception of any other type is not caught here and fails the test through gtest.
template <typename T>
void expectOutcome(std::function<T()> call, Outcome outcome, T expected, const std::string& name)
{
    try {
        const T result = call();
        EXPECT_EQ(outcome, Outcome::Value) << name << " gave " << result;
        if (outcome == Outcome::Value) {
            EXPECT_EQ(result, expected) << name;
        }
    } catch (const std::invalid_argument&) {
        EXPECT_EQ(outcome, Outcome::InvalidArgument) << name;
    } catch (const std::out_of_range&) {
        EXPECT_EQ(outcome, Outcome::OutOfRange) << name;
    } catch (const std::runtime_error&) {
        EXPECT_EQ(outcome, Outcome::RuntimeError) << name;
    }
}

// The web API sends numbers as strings; the lenient read must take "42" and
// must not turn garbage or an out-of-range real into an arbitrary number.
TEST(JsonAsInt, Table)
{
    // Strings are read as std::stoi reads them: leading blanks are skipped and trailing junk is
    // ignored (" 7x" gives 7), text with no number throws invalid_argument, and "99999999999"
    // overflows int. Reals truncate toward zero (3.9 gives 3, -3.9 gives -3), but 5e9 and NaN are
    // refused. 64-bit integers keep their low 32 bits: 5000000000 - 4294967296 = 705032704, and
    // 4294967295 becomes -1.
    const struct
    {
        const char* name;
        Json::Value value;
        Outcome outcome;
        int expected;
    } cases[] = {
        {"null", Json::Value(), Outcome::Value, 0},
        {"string 42", Json::Value("42"), Outcome::Value, 42},
        {"string ' 7x'", Json::Value(" 7x"), Outcome::Value, 7},
        {"string -12", Json::Value("-12"), Outcome::Value, -12},
        {"string x", Json::Value("x"), Outcome::InvalidArgument, 0},
        {"empty string", Json::Value(""), Outcome::InvalidArgument, 0},
        {"string out of range", Json::Value("99999999999"), Outcome::OutOfRange, 0},
        {"real 3.9", Json::Value(3.9), Outcome::Value, 3},
        {"real -3.9", Json::Value(-3.9), Outcome::Value, -3},
        {"real 5e9", Json::Value(5e9), Outcome::OutOfRange, 0},
        {"real NaN", Json::Value(std::nan("")), Outcome::OutOfRange, 0},
        {"integer 5000000000", Json::Value(Json::Int64(5000000000LL)), Outcome::Value, 705032704},
        {"unsigned 4294967295", Json::Value(Json::UInt(4294967295u)), Outcome::Value, -1},
        {"true", Json::Value(true), Outcome::Value, 1},
        {"array", Json::Value(Json::arrayValue), Outcome::RuntimeError, 0},
        {"object", Json::Value(Json::objectValue), Outcome::RuntimeError, 0},
    };
    for (const auto& c : cases) {
        expectOutcome<int>([&] { return jsonx::asInt(c.value); }, c.outcome, c.expected, c.name);
    }
    // Pins the message texts as well as the exception types.
    try {
        jsonx::asInt(Json::Value("x"));
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "invalid stoi argument");
    }
    try {
        jsonx::asInt(Json::Value(Json::arrayValue));
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Type is not convertible to int");
    }
}

TEST(JsonAsDouble, Table)
{
    // Strings behave like std::stod: " -2.5e1z" gives -25, and "1e999" overflows a double and ends
    // in out_of_range. Integers of either sign and booleans widen to double, while arrays throw.
    const struct
    {
        const char* name;
        Json::Value value;
        Outcome outcome;
        double expected;
    } cases[] = {
        {"null", Json::Value(), Outcome::Value, 0.0},
        {"string 0.5", Json::Value("0.5"), Outcome::Value, 0.5},
        {"string ' -2.5e1z'", Json::Value(" -2.5e1z"), Outcome::Value, -25.0},
        {"string x", Json::Value("x"), Outcome::InvalidArgument, 0.0},
        {"string 1e999", Json::Value("1e999"), Outcome::OutOfRange, 0.0},
        {"integer", Json::Value(7), Outcome::Value, 7.0},
        {"unsigned", Json::Value(Json::UInt64(1ULL << 40)), Outcome::Value, 1099511627776.0},
        {"real", Json::Value(3.25), Outcome::Value, 3.25},
        {"false", Json::Value(false), Outcome::Value, 0.0},
        {"array", Json::Value(Json::arrayValue), Outcome::RuntimeError, 0.0},
    };
    for (const auto& c : cases) {
        expectOutcome<double>([&] { return jsonx::asDouble(c.value); }, c.outcome, c.expected, c.name);
    }
}

TEST(JsonMembers, ContainsKeysRemove)
{
    Json::Value object = parsed(R"({"b":1,"a":2,"\u4f60":3})");
    EXPECT_TRUE(jsonx::contains(object, "a"));
    EXPECT_TRUE(jsonx::contains(object, std::string("b")));
    EXPECT_TRUE(jsonx::contains(object, QString::fromUtf8("\xE4\xBD\xA0")));
    EXPECT_FALSE(jsonx::contains(object, "c"));
    EXPECT_FALSE(jsonx::contains(object, std::string("a\0", 2))) << "names compare byte for byte";
    // contains answers false, without throwing, for null, numbers, strings and arrays alike.
    for (const Json::Value& other : {Json::Value(), Json::Value(1), Json::Value("a"), parsed(R"(["a"])")}) {
        EXPECT_FALSE(jsonx::contains(other, "a")) << other.toStyledString();
    }

    // Keys come back in byte order of their names, not in document order: "b" comes before "a" in
    // the text, yet "a" comes first, and the multi-byte name sorts after both ASCII names.
    EXPECT_EQ(jsonx::getKeys(object), (QStringList{"a", "b", QString::fromUtf8("\xE4\xBD\xA0")}));
    EXPECT_EQ(jsonx::getKeys(Json::Value()), QStringList());
    // An array yields one empty name per element, so three elements give three empty strings.
    EXPECT_EQ(jsonx::getKeys(parsed("[1,2,3]")), (QStringList{"", "", ""}));
    EXPECT_EQ(jsonx::getKeys(Json::Value(5)), QStringList());

    // remove returns the removed member, or a null value when the key is missing or the value is
    // no object.
    const Json::Value before = object;
    EXPECT_TRUE(jsonx::remove(object, "missing").isNull());
    EXPECT_EQ(object, before) << "removing a missing key changes nothing";
    EXPECT_EQ(jsonx::remove(object, QStringLiteral("b")), Json::Value(1));
    EXPECT_FALSE(jsonx::contains(object, "b"));
    EXPECT_EQ(jsonx::remove(object, std::string("a")), Json::Value(2));
    // A null value must stay null after remove rather than being turned into an empty object.
    Json::Value null;
    EXPECT_TRUE(jsonx::remove(null, "a").isNull());
    EXPECT_TRUE(null.isNull());
    // On an array the key "0" is not taken as an index, so the one element stays.
    Json::Value array = parsed("[1]");
    EXPECT_TRUE(jsonx::remove(array, "0").isNull());
    EXPECT_EQ(array.size(), 1u);
}

// Catches: reading a member of outside data through jsoncpp's const
// operator[], which throws when the value is no object.
TEST(JsonMembers, QtKeyAccess)
{
    // The const reads below return null for a missing key and for a receiver that is an array or a
    // string.
    const Json::Value reply = parsed(R"({"name":"x","list":[1]})");
    EXPECT_EQ(jsonx::member(reply, QStringLiteral("name")), Json::Value("x"));
    EXPECT_TRUE(jsonx::member(reply, QStringLiteral("missing")).isNull());
    const Json::Value list = jsonx::member(reply, QStringLiteral("list"));
    EXPECT_TRUE(jsonx::member(list, QStringLiteral("x")).isNull());
    EXPECT_TRUE(jsonx::member(Json::Value("text"), QStringLiteral("x")).isNull());

    // Through a non-const null value, member creates the object and the named member, so the
    // assignment builds a one-member object in one step.
    Json::Value built;
    jsonx::member(built, QString::fromUtf8("\xE5\xA5\xBD")) =
        jsonx::fromQString(QString::fromUtf8("\xE4\xBD\xA0"));
    EXPECT_TRUE(built.isObject());
    EXPECT_EQ(built["\xE5\xA5\xBD"].asString(), "\xE4\xBD\xA0");
}

TEST(JsonWrite, CompactAndStyled)
{
    Json::Value value;
    value["a"] = parsed("[1, 2.5, true, null]");
    value["b"] = "\xE4\xBD\xA0 x";
    value["c"]["d"] = Json::Value(Json::objectValue);
    // The expected text has no blanks, keeps non-ASCII bytes unescaped and ends with exactly one
    // line feed; the three writers must produce these same bytes, each in its own type.
    const std::string expected = "{\"a\":[1,2.5,true,null],\"b\":\"\xE4\xBD\xA0 x\",\"c\":{\"d\":{}}}\n";
    EXPECT_EQ(jsonx::toString(value), expected) << "no blanks, raw UTF-8, one final line feed";
    EXPECT_EQ(jsonx::toBytes(value), QByteArray::fromStdString(expected));
    EXPECT_EQ(jsonx::toQString(value), QString::fromStdString(expected));
    // The styled flag makes no difference to toQString: both calls give the compact text.
    EXPECT_EQ(jsonx::toQString(value, true), jsonx::toQString(value, false));

    // The styled form indents members by three spaces and still ends in a line feed; parsing it
    // back must give an equal value, so the layout changes nothing in the data.
    const std::string styled = jsonx::toString(value, true);
    EXPECT_NE(styled, expected);
    EXPECT_NE(styled.find("\n   \"a\""), std::string::npos) << styled;
    EXPECT_EQ(styled.back(), '\n');
    EXPECT_NE(styled.find("\xE4\xBD\xA0 x"), std::string::npos);
    Json::Value back;
    ASSERT_TRUE(jsonx::parse(styled, back));
    EXPECT_EQ(back, value);
    // A null value is written as the word null plus the final line feed.
    EXPECT_EQ(jsonx::toString(Json::Value()), "null\n");
}

// The web API's replies may carry bytes after the document; only the first
// value counts.
TEST(JsonParse, FirstValueWinsAndFailuresAreFalse)
{
    // Each text runs through all three parse overloads, which must agree. One leading value counts
    // even with text after it, and a comment before it is skipped; truncated input, empty input,
    // single quotes and bare words fail.
    const struct
    {
        const char* text;
        bool ok;
    } cases[] = {
        {R"({"a":1} trailing text)", true},
        {"[1,2]xyz", true},
        {"42 43", true},
        {"// comment\n{\"a\":1}", true},
        {R"({"a":)", false},
        {"", false},
        {"{'a':1}", false},
        {"nonsense", false},
    };
    for (const auto& c : cases) {
        Json::Value value;
        EXPECT_EQ(jsonx::parse(std::string(c.text), value), c.ok) << c.text;
        EXPECT_EQ(jsonx::parse(QByteArray(c.text), value), c.ok) << c.text;
        EXPECT_EQ(jsonx::parse(QString::fromUtf8(c.text), value), c.ok) << c.text;
    }
    Json::Value value;
    // With two documents in a row the first wins, so "a" reads 1, not 2.
    ASSERT_TRUE(jsonx::parse(QByteArray(R"({"a":1} {"a":2})"), value));
    EXPECT_EQ(value["a"].asInt(), 1);
    ASSERT_TRUE(jsonx::parse(QString::fromUtf8("{\"k\":\"\xE4\xBD\xA0\"}"), value));
    EXPECT_EQ(jsonx::asQString(value["k"]), QString::fromUtf8("\xE4\xBD\xA0"));
    // The byte array is built with an explicit length of 17: nine bytes of object, one zero byte
    // and seven bytes of garbage. The zero stays in the data, and parse must still take the object
    // before it.
    const QByteArray withZero("{\"a\":\"x\"}\0garbage", 17);
    ASSERT_TRUE(jsonx::parse(withZero, value));
    EXPECT_EQ(value["a"].asString(), "x");
}

// Catches a document read as its first value when more follows it, which
// loses the rest at the next write.
TEST(JsonParseDocument, OneValueAndNothingElse)
{
    using namespace std::string_literals;
    // A case passes only when it holds one value, with blanks or comments around it; anything
    // after that value fails. The s suffix keeps the zero byte and "[3]" in the std::string, where
    // a plain char literal would end at the zero.
    const struct
    {
        std::string text;
        bool ok;
    } cases[] = {
        {"[1,2]", true},        {" [1,2] \n\n", true}, {"[1,2] // note\n", true},
        {"[1]\n[2]", false},    {"[1,2]xyz", false},   {"42 43", false},
        {"[1,2]\0[3]"s, false}, {"[1,2", false},       {"", false},
    };
    for (const auto& c : cases) {
        Json::Value value;
        EXPECT_EQ(jsonx::parseDocument(c.text, value), c.ok) << c.text;
    }
}

// Catches: jsoncpp's exception past its nesting limit escaping the helper.
TEST(JsonParse, DeepNestingIsAFailureNotAnException)
{
    // 2000 nested arrays go past the parser's nesting limit, while 500 stay inside it. ok starts
    // true, so a throw, which leaves it unassigned, also fails the EXPECT_FALSE that follows.
    const std::string deep = std::string(2000, '[') + std::string(2000, ']');
    Json::Value value;
    bool ok = true;
    EXPECT_NO_THROW(ok = jsonx::parse(deep, value));
    EXPECT_FALSE(ok);
    EXPECT_NO_THROW(ok = jsonx::parse(QByteArray::fromStdString(deep), value));
    EXPECT_FALSE(ok);
    const std::string shallow = std::string(500, '[') + std::string(500, ']');
    EXPECT_TRUE(jsonx::parse(shallow, value));
}

} // namespace

class JsonEmitter : public QObject
{
    Q_OBJECT
public:
    // Q_INVOKABLE lets invokeMethod call this by name. After moveToThread it runs on the worker
    // thread, and its signal reaches the receiver through the queued connection, which needs the
    // registered meta type to carry the value.
    Q_INVOKABLE void produce()
    {
        Json::Value value;
        value["thread"] = "worker";
        value["n"] = 7;
        emit valueReady(value);
    }

signals:
    // The parameter is written as QValue so that the signature matches the string-based connect
    // below.
    void valueReady(const QValue& value);
};

class JsonReceiver : public QObject
{
    Q_OBJECT
public:
    // Filled by onValue with the value delivered and the thread it arrived on; the test compares
    // that thread with its own.
    Json::Value received;
    Qt::HANDLE receivedOn = nullptr;

public slots:
    void onValue(const QValue& value)
    {
        received = value;
        receivedOn = QThread::currentThreadId();
        emit done();
    }

signals:
    void done();
};

namespace {

// Catches: "QValue" not registered, which makes Qt drop queued deliveries
// ("Cannot queue arguments of type 'QValue'").
TEST(JsonMetaType, QValueCrossesThreadsByQueuedSignal)
{
    // Registration has to come before the queued emit. The checks confirm that the name QValue,
    // the name Json::Value and the template id all resolve to one type id.
    jsonx::registerMetaType();
    const int id = QMetaType::type("QValue");
    ASSERT_NE(id, QMetaType::UnknownType);
    EXPECT_EQ(QMetaType::type("Json::Value"), id);
    EXPECT_EQ(qMetaTypeId<QValue>(), id);

    QThread worker;
    JsonEmitter emitter;
    emitter.moveToThread(&worker);
    JsonReceiver receiver;
    // Connected by name, as the moc-declared signals of the pooled request
    // are; the name lookup is what the registration serves.
    ASSERT_TRUE(QObject::connect(&emitter, SIGNAL(valueReady(QValue)), &receiver, SLOT(onValue(QValue)),
                                 Qt::QueuedConnection));
    worker.start();

    // The loop ends either when the receiver signals done or after ten seconds, so a dropped
    // delivery ends the wait instead of hanging; the checks below then fail on the empty value.
    QEventLoop loop;
    QObject::connect(&receiver, &JsonReceiver::done, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    QMetaObject::invokeMethod(&emitter, "produce", Qt::QueuedConnection);
    loop.exec();
    // The worker is stopped and joined before the QThread goes out of scope, since destroying a
    // QThread that is still running aborts the program.
    worker.quit();
    worker.wait();

    EXPECT_EQ(receiver.received["thread"].asString(), "worker");
    EXPECT_EQ(receiver.received["n"].asInt(), 7);
    // A queued connection runs the slot in the receiver's thread, which here is the thread running
    // loop.exec().
    EXPECT_EQ(receiver.receivedOn, QThread::currentThreadId()) << "delivered on the receiver's thread";
}

} // namespace

#include "JsonUtilTest.moc"
