#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// The emoji of the picker, from the table generated at build time, by category.
class EmojiTable
{
public:
    // The picker's tabs, in order; Recent is filled by EmojiRecent, not by the table.
    enum Category { Recent, Smileys, Animals, Food, Activities, Places, Objects, Symbols, Flags, CategoryCount };

    struct Emoji
    {
        QString text;
        QString name;
        Category category = Smileys;
        QStringList tones; // the skin-tone variants, lightest first; empty when it has none
    };

    static const QList<Emoji> &all();
    static QList<int> inCategory(Category category);
    // Emoji whose name holds the keyword (case-insensitive), in table order.
    static QList<int> search(const QString &keyword);
    // The row of an emoji or of one of its skin-tone variants; -1 when unknown.
    static int indexOf(const QString &text);
};

// The recently used emoji: the latest first, each once, at most 28; kept in the
// preferences so they outlive the process.
class EmojiRecent : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMax = 28;
    static EmojiRecent *instance();

    QStringList list() const { return m_list; }
    void add(const QString &emoji);
    // The list after using `emoji`.
    static QStringList pushed(QStringList list, const QString &emoji, int max = kMax);
    // Tests: read the preferences again.
    void reload();

signals:
    void changed();

private:
    explicit EmojiRecent(QObject *parent = nullptr);
    QStringList m_list;
};

// The grid of the emoji picker: the chosen category's emoji, or the recent ones, or
// while a keyword is typed the emoji whose names hold it.
class EmojiPicker : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int category READ category WRITE setCategory NOTIFY categoryChanged)
    Q_PROPERTY(QString keyword READ keyword WRITE setKeyword NOTIFY keywordChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int categoryCount READ categoryCount CONSTANT)

public:
    enum Role { TextRole = Qt::UserRole + 1, NameRole, TonesRole };

    explicit EmojiPicker(QObject *parent = nullptr);

    int category() const { return m_category; }
    void setCategory(int category);
    QString keyword() const { return m_keyword; }
    void setKeyword(const QString &keyword);
    int count() const { return int(m_cells.size()); }
    int categoryCount() const { return EmojiTable::CategoryCount; }

    // Records the emoji as the most recently used.
    Q_INVOKABLE void pick(const QString &emoji);
    Q_INVOKABLE QString textAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void categoryChanged();
    void keywordChanged();
    void countChanged();

private:
    void rebuild();

    int m_category = EmojiTable::Smileys;
    QString m_keyword;
    struct Cell
    {
        QString text;
        int row = -1; // in the table; -1 for a recent emoji the table lacks
    };
    QList<Cell> m_cells;
};
