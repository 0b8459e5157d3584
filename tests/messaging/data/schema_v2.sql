-- Version 2: before "refreshed_at", "show_nick" and the group member table.
CREATE TABLE chat_list (id integer primary key autoincrement, uuid varchar(50) unique, user_id varchar(50),
  group_id varchar(50), avatar varchar(255), title varchar(50), content text, count integer default(0),
  time varchar(20), chat_type varchar(20), action varchar(20), unread TINYINT default(0), remind TINYINT default(0),
  status TINYINT default(0), is_top TINYINT default(0), chat_key varchar(255) default NULL, updated_at VARCHAR(20));
CREATE TABLE message_list (id integer primary key autoincrement, uuid varchar(50) unique, quote_id varchar(50) default NULL,
  send_user_id varchar(50) default NULL, group_id varchar(50), user_id varchar(50), content text, time varchar(20),
  msg_type varchar(20), action varchar(20), status TINYINT default(0), created_at VARCHAR(20));
CREATE TABLE fail_message (id integer primary key autoincrement, uuid varchar(50) unique, message text, created_at VARCHAR(20));
CREATE TABLE contact (id integer primary key autoincrement, user_id varchar(50) unique, name varchar(50), username varchar(50),
  user_nick varchar(50) default NULL, avatar varchar(255), phone varchar(50), created_at VARCHAR(20));
CREATE TABLE chat_user (id integer primary key autoincrement, user_id varchar(50) unique, name varchar(50), avatar varchar(255),
  phone varchar(50), bio varchar(255), created_at VARCHAR(20));
INSERT INTO chat_list (uuid, user_id, group_id, title, chat_type, remind, updated_at)
  VALUES ('_42', '42', '', 'Ada', 'chat', 1, '2023-03-01 09:00:00'), ('7_', '', '7', 'Team', 'group', 1, '2023-03-02 09:00:00');
INSERT INTO message_list (uuid, send_user_id, group_id, user_id, content, time, msg_type, action, status, created_at)
  VALUES ('m1', '42', '', '42', 'hello', '2023-03-01 09:00:00', 'text', 'receive', 2, '2023-03-01 09:00:00'),
         ('m2', '', '7', '', 'hi team', '2023-03-02 09:00:00', 'text', 'send', 1, '2023-03-02 09:00:00');
INSERT INTO contact (user_id, name, username) VALUES ('42', 'Ada', 'ada');
PRAGMA user_version = 2;
