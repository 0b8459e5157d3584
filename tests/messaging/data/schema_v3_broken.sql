-- Version 3 without its conversation table: the upgrade fails half way and must leave no trace.
CREATE TABLE message_list (id integer primary key autoincrement, uuid varchar(50) unique, quote_id varchar(50) default NULL,
  send_user_id varchar(50) default NULL, group_id varchar(50), user_id varchar(50), content text, time varchar(20),
  msg_type varchar(20), action varchar(20), status TINYINT default(0), created_at VARCHAR(20));
PRAGMA user_version = 3;
