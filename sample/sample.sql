-- The demo's sample database: a few tables of different kinds and a view.
PRAGMA page_size = 4096;
BEGIN;

CREATE TABLE bodies (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    mass_earths REAL,
    moons INTEGER,
    discovered TEXT
);
INSERT INTO bodies (name, mass_earths, moons, discovered) VALUES
    ('Mercury', 0.0553, 0, NULL),
    ('Venus', 0.815, 0, NULL),
    ('Earth', 1.0, 1, NULL),
    ('Mars', 0.107, 2, NULL),
    ('Jupiter', 317.8, 95, NULL),
    ('Saturn', 95.2, 146, NULL),
    ('Uranus', 14.5, 28, '1781-03-13'),
    ('Neptune', 17.1, 16, '1846-09-23');

CREATE TABLE notes (
    title TEXT,
    body TEXT,
    tags TEXT
);
INSERT INTO notes VALUES
    ('Short', 'One line.', 'misc'),
    ('Multi-line', 'First line' || char(10) || 'second line' || char(10) || 'third line', NULL),
    ('Long', 'A long text that goes on: ' || replace(hex(zeroblob(400)), '00', 'lorem ipsum '), 'long'),
    ('Unicode', 'Grüße aus Köln — 日本語のテキスト — Ελληνικά', 'i18n'),
    ('Quoted "name"', 'Text with ''single'' and "double" quotes', NULL),
    (NULL, NULL, NULL);

CREATE TABLE files (
    name TEXT,
    data BLOB
);
INSERT INTO files VALUES
    ('empty', x''),
    ('tiny', x'0102'),
    ('png header', x'89504E470D0A1A0A0000000D49484452'),
    ('text as blob', CAST('plain text stored as a blob' AS BLOB)),
    ('zeros', zeroblob(100)),
    ('missing', NULL);

CREATE TABLE measurements (
    sensor TEXT,
    reading REAL,
    taken_at TEXT
);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
INSERT INTO measurements
SELECT 'sensor-' || (i % 7), round((i * 37 % 1000) / 10.0 - 20, 1), datetime('2026-01-01', '+' || i || ' minutes')
FROM n;

CREATE TABLE settings (key TEXT PRIMARY KEY, value) WITHOUT ROWID;
INSERT INTO settings VALUES ('theme', 'dark'), ('retries', 3), ('ratio', 0.75), ('blob', x'DEADBEEF');

CREATE INDEX measurements_by_sensor ON measurements (sensor);

CREATE VIEW big_planets AS
    SELECT name, mass_earths, moons FROM bodies WHERE mass_earths > 10 ORDER BY mass_earths DESC;

COMMIT;
