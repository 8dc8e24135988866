-- Sample product database of the sample product root: the schema that the product, BIN and
-- company-group look-ups use, with the products of network 265 (one product per issuer code,
-- numbered after it) and their service codes. scripts/run.sh builds config/prods/prods.db from
-- this script when the copied root has none.
BEGIN;
CREATE TABLE PATCH (Id INTEGER NOT NULL);
INSERT INTO PATCH VALUES (13);
CREATE TABLE Bandeira (Id_Bandeira INTEGER PRIMARY KEY, Nome TEXT,
                       Criado_pelo_usuario INTEGER NOT NULL DEFAULT 0);
CREATE TABLE Tipo_Subtipo_Prod (Id_TipoSubTipo INTEGER PRIMARY KEY, Id_Tipo INTEGER NOT NULL,
                                Id_Subtipo INTEGER NOT NULL);
CREATE TABLE Produto (Id_Bandeira INTEGER NOT NULL, Id_Produto INTEGER NOT NULL,
                      Id_TipoSubTipo INTEGER NOT NULL, Nome TEXT, Temporario INTEGER DEFAULT 0,
                      Criado_pelo_usuario INTEGER DEFAULT 0, PrivateLabel INTEGER DEFAULT 0,
                      PRIMARY KEY (Id_Bandeira, Id_Produto));
CREATE TABLE IF_ISSUER_COD_PROD (IF_Korvo INTEGER NOT NULL, Issuer_rede TEXT NOT NULL,
                                 Id_bandeira INTEGER NOT NULL, Id_produto INTEGER NOT NULL);
CREATE TABLE BINS_CONHECIDOS (Id_bandeira INTEGER NOT NULL, Id_produto INTEGER NOT NULL,
                              Bin_inferior TEXT NOT NULL, Bin_superior TEXT NOT NULL);
CREATE TABLE CODPROD_SERVICO1 (Id_bandeira INTEGER NOT NULL, id_produto INTEGER NOT NULL,
                               Cod_Produto_Servico1 INTEGER NOT NULL);
CREATE TABLE BIN (Id_Bandeira INTEGER NOT NULL, Id_Produto INTEGER NOT NULL,
                  Bin_inferior TEXT NOT NULL, Bin_superior TEXT NOT NULL,
                  PRIMARY KEY (Bin_inferior, Bin_superior));
CREATE TABLE IF_BIN (Id_bandeira INTEGER NOT NULL, Id_produto INTEGER NOT NULL,
                     Bin_inferior TEXT NOT NULL, Bin_superior TEXT NOT NULL,
                     IF_Korvo INTEGER NOT NULL, PRIMARY KEY (Bin_inferior, Bin_superior, IF_Korvo));
CREATE TABLE EMPRESA_IF_BIN (Id_bandeira INTEGER NOT NULL, Id_produto INTEGER NOT NULL,
                             Bin_inferior TEXT NOT NULL, Bin_superior TEXT NOT NULL,
                             IF_Korvo INTEGER NOT NULL, Cod_Empresa TEXT NOT NULL,
                             PRIMARY KEY (Bin_inferior, Bin_superior, IF_Korvo, Cod_Empresa));
CREATE TABLE BANDEIRA_TRABALHA_GRUPO (Id_Bandeira INTEGER NOT NULL, IF_Korvo INTEGER NOT NULL,
                                      habilitado INTEGER NOT NULL);
CREATE TABLE GRUPO_IF_HAB (IF_Korvo INTEGER PRIMARY KEY, Hab INTEGER NOT NULL,
                           HabilitaPorBandeira INTEGER NOT NULL);
CREATE TABLE GRUPO (GrpRowId INTEGER PRIMARY KEY, IdGrupo TEXT NOT NULL, Cnpj TEXT);
CREATE TABLE GRUPO_EMPRESA (Cod_Empresa TEXT NOT NULL, GrpRowId INTEGER NOT NULL);
CREATE TABLE GRUPO_IF_ESTAB (GrpRowId INTEGER NOT NULL, IF_Korvo INTEGER NOT NULL,
                             CodigoEstabelecimento TEXT, CodigoAdicional TEXT);
CREATE TABLE SOFTDESC (Cod_Empresa TEXT PRIMARY KEY, Nome_Fantasia TEXT, Endereco TEXT,
                       Cidade TEXT, UF TEXT, Pais TEXT, Cep TEXT, MCC TEXT, CNPJ_CPF TEXT,
                       Telefone TEXT, ID TEXT, Email TEXT);

INSERT INTO Bandeira (Id_Bandeira, Nome) VALUES
    (1, 'Bandeira 1'),
    (2, 'Bandeira 2'),
    (3, 'Bandeira 3'),
    (5, 'Bandeira 5'),
    (6, 'Bandeira 6'),
    (10, 'Bandeira 10'),
    (15, 'Bandeira 15'),
    (16, 'Bandeira 16'),
    (58, 'Bandeira 58'),
    (65, 'Bandeira 65');
INSERT INTO Tipo_Subtipo_Prod VALUES
    (1, 1, 0),
    (2, 2, 0),
    (3, 3, 2),
    (4, 3, 1),
    (5, 3, 3),
    (6, 3, 0),
    (7, 3, 30),
    (8, 3, 27);
INSERT INTO Produto (Id_Bandeira, Id_Produto, Id_TipoSubTipo, Nome) VALUES
    (1, 1, 1, 'Produto 001'),
    (2, 2, 1, 'Produto 002'),
    (1, 3, 2, 'Produto 003'),
    (2, 4, 2, 'Produto 004'),
    (15, 5, 3, 'Produto 005'),
    (15, 6, 4, 'Produto 006'),
    (15, 7, 5, 'Produto 007'),
    (10, 8, 3, 'Produto 008'),
    (10, 9, 4, 'Produto 009'),
    (10, 10, 5, 'Produto 010'),
    (10, 11, 6, 'Produto 011'),
    (10, 12, 7, 'Produto 012'),
    (10, 13, 5, 'Produto 013'),
    (58, 14, 3, 'Produto 014'),
    (58, 15, 4, 'Produto 015'),
    (58, 16, 6, 'Produto 016'),
    (58, 17, 5, 'Produto 017'),
    (58, 18, 8, 'Produto 018'),
    (16, 19, 1, 'Produto 019'),
    (16, 20, 2, 'Produto 020'),
    (65, 21, 3, 'Produto 021'),
    (65, 22, 4, 'Produto 022'),
    (6, 23, 1, 'Produto 023'),
    (3, 24, 1, 'Produto 024'),
    (5, 25, 1, 'Produto 025');
INSERT INTO IF_ISSUER_COD_PROD VALUES
    (265, '001', 1, 1),
    (265, '002', 2, 2),
    (265, '003', 1, 3),
    (265, '004', 2, 4),
    (265, '005', 15, 5),
    (265, '006', 15, 6),
    (265, '007', 15, 7),
    (265, '008', 10, 8),
    (265, '009', 10, 9),
    (265, '010', 10, 10),
    (265, '011', 10, 11),
    (265, '012', 10, 12),
    (265, '013', 10, 13),
    (265, '014', 58, 14),
    (265, '015', 58, 15),
    (265, '016', 58, 16),
    (265, '017', 58, 17),
    (265, '018', 58, 18),
    (265, '019', 16, 19),
    (265, '020', 16, 20),
    (265, '021', 65, 21),
    (265, '022', 65, 22),
    (265, '023', 6, 23),
    (265, '024', 3, 24),
    (265, '025', 5, 25);
INSERT INTO CODPROD_SERVICO1 VALUES
    (1, 1, 1),
    (2, 2, 2),
    (1, 3, 20002),
    (2, 4, 20001),
    (15, 5, 10024),
    (15, 6, 10025),
    (15, 7, 10027),
    (10, 8, 10028),
    (10, 9, 10029),
    (10, 10, 10032),
    (10, 11, 10003),
    (10, 12, 10031),
    (10, 13, 10032),
    (58, 14, 10047),
    (58, 15, 10048),
    (58, 16, 10083),
    (58, 17, 10050),
    (58, 18, 10070),
    (16, 19, 31),
    (16, 20, 20032),
    (65, 21, 10021),
    (65, 22, 10022),
    (6, 23, 3),
    (3, 24, 4),
    (5, 25, 12);
INSERT INTO GRUPO_IF_HAB VALUES (265, 0, 0);
COMMIT;
