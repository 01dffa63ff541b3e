-- The four tables of the service.

CREATE TABLE IF NOT EXISTS backup_templates (
    id {key_column},
    created_at {date_time},
    updated_at {date_time},
    deleted_at {date_time},
    deleted INTEGER,
    domain_id VARCHAR(256) NOT NULL,
    name VARCHAR(100) NOT NULL,
    description {long_text} NOT NULL,
    level INTEGER NOT NULL,
    job_defs VARCHAR(256),
    file_set VARCHAR(256),
    schedule VARCHAR(256)
) {table_options};

CREATE TABLE IF NOT EXISTS server_backup_templates (
    id {key_column},
    created_at {date_time},
    updated_at {date_time},
    deleted_at {date_time},
    deleted INTEGER,
    instance_id VARCHAR(36) NOT NULL,
    backup_templates_id INTEGER NOT NULL,
    FOREIGN KEY (backup_templates_id) REFERENCES backup_templates (id)
        ON DELETE CASCADE ON UPDATE CASCADE
) {table_options};

CREATE TABLE IF NOT EXISTS backup_systems (
    id {key_column},
    created_at {date_time},
    updated_at {date_time},
    deleted_at {date_time},
    deleted INTEGER,
    domain_id VARCHAR(256) NOT NULL,
    hostname VARCHAR(50) NOT NULL,
    password VARCHAR(50) NOT NULL,
    private_key {long_text} NOT NULL,
    backup_system INTEGER NOT NULL
) {table_options};

CREATE TABLE IF NOT EXISTS zlv_zabbix (
    id {key_column},
    created_at {date_time},
    updated_at {date_time},
    deleted_at {date_time},
    deleted INTEGER,
    zabbix_user_login VARCHAR(100) NOT NULL,
    zabbix_user_password VARCHAR(255) NOT NULL,
    object_id VARCHAR(64) NOT NULL
) {table_options};
