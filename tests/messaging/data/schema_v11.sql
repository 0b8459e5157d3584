-- Version 11: a newer build's file, with a table and a column this build does not know.
CREATE TABLE chat_list (id integer primary key autoincrement, uuid varchar(50) unique, user_id varchar(50),
  group_id varchar(50), avatar varchar(255), title varchar(50), content text, count integer default(0),
  time varchar(20), chat_type varchar(20), action varchar(20), unread TINYINT default(0), remind TINYINT default(0),
  status TINYINT default(0), is_top TINYINT default(0), show_nick TINYINT default(0),
  chat_key varchar(255) default NULL, updated_at VARCHAR(20), refreshed_at VARCHAR(20) DEFAULT '0000-00-00 00:00:00',
  draft text);
CREATE TABLE message_list (id integer primary key autoincrement, uuid varchar(50) unique, quote_id varchar(50) default NULL,
  send_user_id varchar(50) default NULL, group_id varchar(50), user_id varchar(50), content text, time varchar(20),
  msg_type varchar(20), action varchar(20), status TINYINT default(0), created_at VARCHAR(20));
CREATE TABLE fail_message (id integer primary key autoincrement, uuid varchar(50) unique, message text, created_at VARCHAR(20));
CREATE TABLE contact (id integer primary key autoincrement, user_id varchar(50) unique, name varchar(50), username varchar(50),
  user_nick varchar(50) default NULL, avatar varchar(255), phone varchar(50), created_at VARCHAR(20));
CREATE TABLE chat_user (id integer primary key autoincrement, user_id varchar(50) unique, name varchar(50), avatar varchar(255),
  phone varchar(50), bio varchar(255), created_at VARCHAR(20));
CREATE TABLE group_chat_user (id integer primary key autoincrement, flag varchar(101) unique, group_id varchar(50),
  user_id varchar(50), name varchar(50), avatar varchar(255), created_at VARCHAR(20));
CREATE TABLE reaction (id integer primary key autoincrement, message_uuid varchar(50), emoji varchar(20));
INSERT INTO group_chat_user (flag, group_id, user_id, name) VALUES ('7_9', '7', '9', 'Nine');
INSERT INTO reaction (message_uuid, emoji) VALUES ('m1', 'ok');
PRAGMA user_version = 11;
