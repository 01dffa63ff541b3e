-- Where the purge moves deleted rows: the same columns, without constraints.

CREATE TABLE IF NOT EXISTS shadow_backup_templates (
    id INTEGER PRIMARY KEY,
    created_at {date_time},
    updated_at {date_time},
    deleted_at {date_time},
    deleted INTEGER,
    domain_id VARCHAR(256),
    name VARCHAR(100),
    description {long_text},
    level INTEGER,
    job_defs VARCHAR(256),
    file_set VARCHAR(256),
    schedule VARCHAR(256)
) {table_options};

CREATE TABLE IF NOT EXISTS shadow_server_backup_templates (
    id INTEGER PRIMARY KEY,
    created_at {date_time},
    updated_at {date_time},
    deleted_at {date_time},
    deleted INTEGER,
    instance_id VARCHAR(36),
    backup_templates_id INTEGER
) {table_options};

CREATE TABLE IF NOT EXISTS shadow_backup_systems (
    id INTEGER PRIMARY KEY,
    created_at {date_time},
    updated_at {date_time},
    deleted_at {date_time},
    deleted INTEGER,
    domain_id VARCHAR(256),
    hostname VARCHAR(50),
    password VARCHAR(50),
    private_key {long_text},
    backup_system INTEGER
) {table_options};

CREATE TABLE IF NOT EXISTS shadow_zlv_zabbix (
    id INTEGER PRIMARY KEY,
    created_at {date_time},
    updated_at {date_time},
    deleted_at {date_time},
    deleted INTEGER,
    zabbix_user_login VARCHAR(100),
    zabbix_user_password VARCHAR(255),
    object_id VARCHAR(64)
) {table_options};
