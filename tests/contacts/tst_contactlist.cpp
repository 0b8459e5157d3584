// Grouping contacts by the initial of their pinyin, and the list model that follows the
// contact list row by row.

#include "contacts/ContactListModel_p.h"
#include "contacts/Contacts.h"
#include "contacts/Pinyin_p.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

namespace {

// A contact as its stored row gives it.
Contact contact(const QString &id, const QVariant &name)
{
    // An invalid name leaves the key out of the row altogether, which keeps the "no name" case
    // apart from a name that is present but empty.
    QVariantMap m{{QStringLiteral("user_id"), id}};
    if (name.isValid())
        m.insert(QStringLiteral("name"), name);
    return Contact::fromRow(m);
}

// One role's text for each row, in row order, so a single comparison checks both the content and
// the sorting.
QStringList column(const ContactListModel &model, int role)
{
    QStringList out;
    for (int i = 0; i < model.rowCount(); ++i)
        out << model.data(model.index(i), role).toString();
    return out;
}

} // namespace

// Checks the list model through its roles, signals and letter index, and the static helpers of
// Contacts by their results. Each model test fills a ContactListModel of its own through
// setContacts, so no rows pass from one test to the next, and no window or stored contact is
// needed.
class TestContactList : public QObject
{
    Q_OBJECT

private slots:
    // The key is what rows sort by: a Han character gives the first letter of its pinyin and a
    // Latin name stays as typed. The section is the key's first letter in upper case, or "#" where
    // the name does not start with a letter from A to Z or a Han character.
    void initials_data()
    {
        QTest::addColumn<QVariant>("name");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("section");
        QTest::newRow("latin") << QVariant("Bob Li") << "Bob Li"
                               << "B";
        QTest::newRow("lower case latin") << QVariant("anna") << "anna"
                                          << "A";
        QTest::newRow("han") << QVariant(QStringLiteral("张三")) << "zs"
                             << "Z";
        // 曾 has two readings, ceng and zeng, and 单 has dan and shan among its readings. The
        // surname's reading counts only at the start of a name, so these rows would catch a plain
        // character table.
        QTest::newRow("surname 曾 reads zeng") << QVariant(QStringLiteral("曾小明")) << "zxm"
                                               << "Z";
        QTest::newRow("surname 单 reads shan") << QVariant(QStringLiteral("单田芳")) << "stf"
                                               << "S";
        QTest::newRow("单 after a first character reads dan") << QVariant(QStringLiteral("小单")) << "xd"
                                                              << "X";
        // Han and Latin parts mix in one key: 李 gives "l" and "Bob" is kept whole, so the key is
        // "lBob" under L.
        QTest::newRow("mixed") << QVariant(QStringLiteral("李Bob")) << "lBob"
                               << "L";
        QTest::newRow("digits go under #") << QVariant("123") << "#"
                                           << "#";
        QTest::newRow("emoji go under #") << QVariant(QStringLiteral("\U0001F600 Joy")) << "#"
                                          << "#";
        QTest::newRow("accented letter is not A-Z") << QVariant(QStringLiteral("Émile")) << "#"
                                                    << "#";
        QTest::newRow("empty name") << QVariant("") << "#"
                                    << "#";
        QTest::newRow("no name") << QVariant() << "#"
                                 << "#";
        // The value is a number, not a string, and is filed like a missing name instead of under
        // its digits.
        QTest::newRow("a name that is not text") << QVariant(42) << "#"
                                                 << "#";
    }
    void initials()
    {
        QFETCH(QVariant, name);
        QFETCH(QString, key);
        QFETCH(QString, section);
        ContactListModel model(nullptr);
        // With a single contact, row 0 is the one under test whatever its key sorts as.
        model.setContacts({contact(QStringLiteral("1"), name)});
        QCOMPARE(model.data(model.index(0), ContactListModel::SortKeyRole).toString(), key);
        QCOMPARE(model.data(model.index(0), ContactListModel::InitialRole).toString(), section);
    }

    // Sections A to Z then "#"; inside one, code-unit order (upper case before lower).
    void sectionOrder()
    {
        ContactListModel model(nullptr);
        // The tester checks the model's signals and indexes at every change and reports a broken
        // rule as a failure of this test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setContacts({contact("1", "zoe"), contact("2", "123"), contact("3", "bob"), contact("4", "Bob"),
                           contact("5", QStringLiteral("曾国")), contact("6", "Adam"), contact("7", ""),
                           contact("8", "bea")});
        // Inside B, "Bob" comes before "bea" because "B" (0x42) is below "b" (0x62), and "bea"
        // precedes "bob" by its second letter. "123" and the empty name share the key "#" and come
        // out in the order they were given.
        QCOMPARE(column(model, ContactListModel::NameRole),
                 (QStringList{"Adam", "Bob", "bea", "bob", QStringLiteral("曾国"), "zoe", "123", ""}));
        QCOMPARE(model.indexLetters(), (QStringList{"A", "B", "Z", "#"}));
        // The first row of a section: Adam is 0, the three of B are 1 to 3, so Z starts at 4 with
        // 曾国, and "#" at 6 after zoe.
        QCOMPARE(model.rowOfLetter("Z"), 4);
        QCOMPARE(model.rowOfLetter("#"), 6);
        // A letter without contacts has no row, and the answer is -1 instead of the nearest
        // section.
        QCOMPARE(model.rowOfLetter("C"), -1);
    }

    // One friend's change touches one row: in place, moved, added or removed; never a reset.
    void rowByRow()
    {
        ContactListModel model(nullptr);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QList<Contact> list{contact("1", "Adam"), contact("2", "Bob"), contact("3", "Carl")};
        model.setContacts(list);
        // The spies are made after the first fill, so its signals are not in the counts below.
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

        // Same place: one dataChanged.
        list[1] = Contact::fromRow({{"user_id", "2"}, {"name", "Bobby"}, {"avatar", "b.png"}});
        // "Bobby" still sorts between "Adam" and "Carl", so the row stays at 1. Name and avatar
        // change together, yet one signal covers both.
        model.setContacts(list);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 1);
        QCOMPARE(moved.size(), 0);

        // A remark that changes the section moves the one row.
        list[0] = contact("1", "Zed");
        // The contact keeps its place in the list passed in, but its key goes from "Adam" to
        // "Zed", so its row goes from first to last.
        model.setContacts(list);
        QCOMPARE(moved.size(), 1);
        QCOMPARE(column(model, ContactListModel::NameRole), (QStringList{"Bobby", "Carl", "Zed"}));
        QCOMPARE(model.indexLetters(), (QStringList{"B", "C", "Z"}));

        list.append(contact("4", "Dora"));
        list.removeAt(1);
        // The list now holds Zed, Carl and Dora. Bobby's leaving and Dora's arrival come in one
        // call, and each has to show as a single row signal.
        model.setContacts(list);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(column(model, ContactListModel::NameRole), (QStringList{"Carl", "Dora", "Zed"}));

        const int before = changed.size();
        // The same list again must be silent: a dataChanged here would redraw rows that did not
        // change.
        model.setContacts(list);
        QCOMPARE(changed.size(), before);
        QCOMPARE(reset.size(), 0);
        // Emptying follows the check of the reset count, so that count says nothing about how the
        // last rows leave.
        model.setContacts({});
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.indexLetters(), QStringList{});
    }

    // Every field of a contact has a role of its own, and the record role is the contact.
    void oneRolePerField()
    {
        ContactListModel model(nullptr);
        // Each field holds a different text, so two roles swapped by mistake would show up.
        const Contact bo{.userId = "5", .name = "Bo", .username = "bo1", .userNick = "Bobo", .avatar = "a.png",
                         .phone = "110"};
        model.setContacts({bo});
        const QHash<int, QByteArray> names = model.roleNames();
        const QList<std::pair<QByteArray, QString>> expected{{"userId", "5"},     {"name", "Bo"},
                                                             {"username", "bo1"}, {"userNick", "Bobo"},
                                                             {"avatar", "a.png"}, {"phone", "110"}};
        for (const auto &[role, value] : expected) {
            // Looks the role up by name, as a QML delegate does; -1 marks a name the model does
            // not offer.
            const int id = names.key(role, -1);
            QVERIFY2(id >= 0, role.constData());
            QCOMPARE(model.data(model.index(0), id).toString(), value);
        }
        QCOMPARE(model.data(model.index(0), ContactListModel::RecordRole).value<Contact>(), bo);
        QCOMPARE(model.recordAt(0), bo);
        // A row past the end gives a default contact, so a caller can ask without checking the
        // range first.
        QCOMPARE(model.recordAt(1), Contact());
        QSignalSpy changed(&model, &ContactListModel::contactsChanged);
        // An equal list is no change, so what is bound to the contacts is not evaluated again.
        model.setContacts({bo});
        QCOMPARE(changed.size(), 0);
        QCOMPARE(model.contacts(), QList<Contact>{bo});
    }

    void remark_data()
    {
        QTest::addColumn<QVariantMap>("record");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QVariant>("name");
        QTest::addColumn<QVariant>("nick");
        // Without a user_nick, the name in the record is still the person's own. It moves to
        // user_nick when the remark takes the name's place, and so is not lost.
        QTest::newRow("first remark keeps the name as nickname")
            << QVariantMap{{"name", "Bob Li"}} << "Bobby" << QVariant("Bobby") << QVariant("Bob Li");
        // The name here is already a remark, so it is replaced and must not overwrite the nickname
        // kept earlier.
        QTest::newRow("a new remark keeps the nickname")
            << QVariantMap{{"name", "Bobby"}, {"user_nick", "Bob Li"}} << "B." << QVariant("B.") << QVariant("Bob Li");
        // An empty remark puts the nickname back as the name and leaves user_nick null, the state
        // from before the first remark.
        QTest::newRow("clearing the remark shows the nickname again")
            << QVariantMap{{"name", "Bobby"}, {"user_nick", "Bob Li"}} << "" << QVariant("Bob Li") << QVariant();
    }
    void remark()
    {
        QFETCH(QVariantMap, record);
        QFETCH(QString, typed);
        QFETCH(QVariant, name);
        QFETCH(QVariant, nick);
        const QVariantMap out =
            Contacts::applyRemark(Profile::fromJson(record), {.userId = "2", .name = typed, .tag = "t", .phone = "110", .remark = "r"})
                .toJson();
        QCOMPARE(out.value("name"), name);
        // A missing user_nick and one that is null count as the same here: both are turned into an
        // invalid QVariant before comparing.
        QCOMPARE(out.value("user_nick").isNull() ? QVariant() : out.value("user_nick"), nick);
        QCOMPARE(out.value("remark_phone"), QVariant("110"));
    }

    // Text another user wrote becomes a link only in the safe forms.
    void phoneAndHomePage()
    {
        // Only the prefix at the start goes, with the space after it; the same digits further on
        // belong to the number.
        QCOMPARE(Contacts::shownPhone("+86 138 +86 1"), QStringLiteral("138 +86 1"));
        QVERIFY(Contacts::isDialable("+86 (10) 1234-5678"));
        QVERIFY(!Contacts::isDialable("123;calc"));
        QVERIFY(!Contacts::isDialable("12?x=1"));
        // Each of these characters is allowed in a number, but without a digit there is nothing to
        // dial.
        QVERIFY(!Contacts::isDialable("()-+"));
        QVERIFY(Contacts::isWebAddress("https://example.org/me"));
        QVERIFY(Contacts::isWebAddress("http://example.org"));
        QVERIFY(!Contacts::isWebAddress("file:///etc/passwd"));
        QVERIFY(!Contacts::isWebAddress("javascript:alert(1)"));
        // An address without a scheme is refused too; none is added for it.
        QVERIFY(!Contacts::isWebAddress("example.org"));
    }
};

QTEST_MAIN(TestContactList)
#include "tst_contactlist.moc"
