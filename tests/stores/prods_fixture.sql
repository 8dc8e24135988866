-- Product database of the store tests: the tables and columns that the product, BIN and group
-- look-ups name, with a few rows for network 265.
CREATE TABLE PATCH (Id INTEGER NOT NULL);
INSERT INTO PATCH VALUES (13);

CREATE TABLE Bandeira (
    Id_Bandeira INTEGER PRIMARY KEY,
    Nome TEXT,
    Criado_pelo_usuario INTEGER NOT NULL DEFAULT 0
);
INSERT INTO Bandeira VALUES (1, 'Bandeira um', 0), (2, 'Bandeira dois', 0),
                            (50, 'Bandeira da loja', 1);

CREATE TABLE Tipo_Subtipo_Prod (
    Id_TipoSubTipo INTEGER PRIMARY KEY,
    Id_Tipo INTEGER NOT NULL,
    Id_Subtipo INTEGER NOT NULL
);
INSERT INTO Tipo_Subtipo_Prod VALUES (1, 1, 0), (2, 2, 0), (3, 3, 2);

CREATE TABLE Produto (
    Id_Bandeira INTEGER NOT NULL,
    Id_Produto INTEGER NOT NULL,
    Id_TipoSubTipo INTEGER NOT NULL,
    Nome TEXT,
    Temporario INTEGER DEFAULT 0,
    Criado_pelo_usuario INTEGER DEFAULT 0,
    PrivateLabel INTEGER DEFAULT 0,
    PRIMARY KEY (Id_Bandeira, Id_Produto)
);
INSERT INTO Produto VALUES (1, 1, 1, 'Credito um', 0, 0, 0),
                           (1, 2, 2, 'Debito um', 0, 0, 0),
                           (1, 3, 1, 'Credito um premium', 0, 0, 0),
                           (2, 1, 2, 'Debito dois', 0, 0, 0),
                           (50, 7, 3, 'Cartao da loja', 1, 1, 1);

CREATE TABLE IF_ISSUER_COD_PROD (
    IF_Korvo INTEGER NOT NULL,
    Issuer_rede TEXT NOT NULL,
    Id_bandeira INTEGER NOT NULL,
    Id_produto INTEGER NOT NULL
);
INSERT INTO IF_ISSUER_COD_PROD VALUES (265, '001', 1, 1), (265, '002', 1, 2),
                                      (265, '020', 2, 1), (265, '050', 50, 7),
                                      (274, '001', 2, 1);

CREATE TABLE BINS_CONHECIDOS (
    Id_bandeira INTEGER NOT NULL,
    Id_produto INTEGER NOT NULL,
    Bin_inferior TEXT NOT NULL,
    Bin_superior TEXT NOT NULL
);
-- Same type-and-subtype as the product of issuer "001": wins over the issuer mapping.
INSERT INTO BINS_CONHECIDOS VALUES (1, 3, '400000000', '499999999');
-- Another type-and-subtype: never wins for issuer "001".
INSERT INTO BINS_CONHECIDOS VALUES (1, 2, '411111000', '411111999');

CREATE TABLE CODPROD_SERVICO1 (
    Id_bandeira INTEGER NOT NULL,
    id_produto INTEGER NOT NULL,
    Cod_Produto_Servico1 INTEGER NOT NULL
);
INSERT INTO CODPROD_SERVICO1 VALUES (1, 1, 10001), (1, 3, 10013), (50, 7, 10050), (2, 1, 20001);

CREATE TABLE BIN (
    Id_Bandeira INTEGER NOT NULL,
    Id_Produto INTEGER NOT NULL,
    Bin_inferior TEXT NOT NULL,
    Bin_superior TEXT NOT NULL,
    PRIMARY KEY (Bin_inferior, Bin_superior)
);
CREATE TABLE IF_BIN (
    Id_bandeira INTEGER NOT NULL,
    Id_produto INTEGER NOT NULL,
    Bin_inferior TEXT NOT NULL,
    Bin_superior TEXT NOT NULL,
    IF_Korvo INTEGER NOT NULL,
    PRIMARY KEY (Bin_inferior, Bin_superior, IF_Korvo)
);
CREATE TABLE EMPRESA_IF_BIN (
    Id_bandeira INTEGER NOT NULL,
    Id_produto INTEGER NOT NULL,
    Bin_inferior TEXT NOT NULL,
    Bin_superior TEXT NOT NULL,
    IF_Korvo INTEGER NOT NULL,
    Cod_Empresa TEXT NOT NULL,
    PRIMARY KEY (Bin_inferior, Bin_superior, IF_Korvo, Cod_Empresa)
);
INSERT INTO BIN VALUES (1, 1, '420000000', '420999999');
INSERT INTO IF_BIN VALUES (1, 1, '420000000', '420999999', 265);
INSERT INTO EMPRESA_IF_BIN VALUES (1, 1, '430000000', '430999999', 265, 'EMPRESA1'),
                                  (1, 1, '430000000', '430999999', 265, 'EMPRESA2');

CREATE TABLE BANDEIRA_TRABALHA_GRUPO (
    Id_Bandeira INTEGER NOT NULL,
    IF_Korvo INTEGER NOT NULL,
    habilitado INTEGER NOT NULL
);
INSERT INTO BANDEIRA_TRABALHA_GRUPO VALUES (1, 265, 1), (2, 265, 0);

CREATE TABLE GRUPO_IF_HAB (
    IF_Korvo INTEGER PRIMARY KEY,
    Hab INTEGER NOT NULL,
    HabilitaPorBandeira INTEGER NOT NULL
);
INSERT INTO GRUPO_IF_HAB VALUES (265, 1, 1), (274, 0, 0);

CREATE TABLE GRUPO (
    GrpRowId INTEGER PRIMARY KEY,
    IdGrupo TEXT NOT NULL,
    Cnpj TEXT
);
INSERT INTO GRUPO VALUES (1, 'GRP001', '11222333000144'), (2, 'GRP002', '55666777000188');

CREATE TABLE GRUPO_EMPRESA (
    Cod_Empresa TEXT NOT NULL,
    GrpRowId INTEGER NOT NULL
);
INSERT INTO GRUPO_EMPRESA VALUES ('EMPRESA1', 1), ('EMPRESA3', 1), ('EMPRESA4', 2);

CREATE TABLE GRUPO_IF_ESTAB (
    GrpRowId INTEGER NOT NULL,
    IF_Korvo INTEGER NOT NULL,
    CodigoEstabelecimento TEXT,
    CodigoAdicional TEXT
);
INSERT INTO GRUPO_IF_ESTAB VALUES (1, 265, '000000012345', 'ADIC01');

CREATE TABLE SOFTDESC (
    Cod_Empresa TEXT PRIMARY KEY,
    Nome_Fantasia TEXT, Endereco TEXT, Cidade TEXT, UF TEXT, Pais TEXT, Cep TEXT, MCC TEXT,
    CNPJ_CPF TEXT, Telefone TEXT, ID TEXT, Email TEXT
);
INSERT INTO SOFTDESC VALUES ('EMPRESA1', 'Loja Um', 'Rua Um 100', 'Sao Paulo', 'SP', '076',
                             '01001000', '5411', '11222333000144', '1133334444', 'LOJA1',
                             'loja1@example.com');
