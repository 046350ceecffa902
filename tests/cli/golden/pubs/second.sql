CREATE PROCEDURE [zk_publishers_SELECT]
	@pub_id	char(4)
AS
SELECT
	pub_id,
	pub_name,
	city,
	country
FROM 	[publishers]
WHERE		pub_id = @pub_id
GO

CREATE PROCEDURE [zk_publishers_DELETE]
	@pub_id	char(4)
AS
DELETE [publishers]
WHERE	pub_id = @pub_id
GO

CREATE PROCEDURE [zk_publishers_UPDATE]
	@pub_id	char(4),
	@pub_name	varchar(40),
	@city	varchar(20),
	@country	varchar(30),
	@ORIGINAL_pub_id	char(4)
AS
UPDATE [publishers] SET
	pub_id = @pub_id,
	pub_name = @pub_name,
	city = @city,
	country = @country
WHERE	pub_id = @ORIGINAL_pub_id
GO

CREATE PROCEDURE [zk_publishers_INSERT]
	@pub_id	char(4),
	@pub_name	varchar(40),
	@city	varchar(20),
	@country	varchar(30) out
AS
IF @country Is Null
	SET @country = ('USA')

INSERT INTO [publishers] (
	pub_id,
	pub_name,
	city,
	country)
Values (
	@pub_id,
	@pub_name,
	@city,
	@country)

GO

CREATE PROCEDURE [zk_authors_SELECT]
	@au_id	int
AS
SELECT
	au_id,
	au_lname,
	au_fname,
	phone,
	contract
FROM 	[authors]
WHERE		au_id = @au_id
GO

CREATE PROCEDURE [zk_authors_DELETE]
	@au_id	int
AS
DELETE [authors]
WHERE	au_id = @au_id
GO

CREATE PROCEDURE [zk_authors_UPDATE]
	@au_id	int,
	@au_lname	varchar(40),
	@au_fname	varchar(20),
	@phone	char(12),
	@contract	bit,
	@ORIGINAL_au_id	int
AS
UPDATE [authors] SET
	au_lname = @au_lname,
	au_fname = @au_fname,
	phone = @phone,
	contract = @contract
WHERE	au_id = @ORIGINAL_au_id
GO

CREATE PROCEDURE [zk_authors_INSERT]
	@au_id	int out,
	@au_lname	varchar(40),
	@au_fname	varchar(20),
	@phone	char(12) out,
	@contract	bit
AS
IF @phone Is Null
	SET @phone = ('UNKNOWN')

INSERT INTO [authors] (
	au_lname,
	au_fname,
	phone,
	contract)
Values (
	@au_lname,
	@au_fname,
	@phone,
	@contract)

SET @au_id = SCOPE_IDENTITY()

GO

CREATE PROCEDURE [zk_titles_SELECT]
	@title_id	varchar(6)
AS
SELECT
	title_id,
	title,
	type,
	pub_id,
	price,
	advance,
	royalty,
	notes,
	pubdate
FROM 	[titles]
WHERE		title_id = @title_id
GO

CREATE PROCEDURE [zk_titles_DELETE]
	@title_id	varchar(6)
AS
DELETE [titles]
WHERE	title_id = @title_id
GO

CREATE PROCEDURE [zk_titles_UPDATE]
	@title_id	varchar(6),
	@title	nvarchar(80),
	@type	char(12),
	@pub_id	char(4),
	@price	money,
	@advance	decimal(12,2),
	@royalty	int,
	@notes	varchar(max),
	@pubdate	datetime,
	@ORIGINAL_title_id	varchar(6)
AS
UPDATE [titles] SET
	title_id = @title_id,
	title = @title,
	type = @type,
	pub_id = @pub_id,
	price = @price,
	advance = @advance,
	royalty = @royalty,
	notes = @notes,
	pubdate = @pubdate
WHERE	title_id = @ORIGINAL_title_id
GO

CREATE PROCEDURE [zk_titles_INSERT]
	@title_id	varchar(6),
	@title	nvarchar(80),
	@type	char(12) out,
	@pub_id	char(4),
	@price	money,
	@advance	decimal(12,2),
	@royalty	int,
	@notes	varchar(max),
	@pubdate	datetime out
AS
IF @type Is Null
	SET @type = ('UNDECIDED')
IF @pubdate Is Null
	SET @pubdate = (getdate())

INSERT INTO [titles] (
	title_id,
	title,
	type,
	pub_id,
	price,
	advance,
	royalty,
	notes,
	pubdate)
Values (
	@title_id,
	@title,
	@type,
	@pub_id,
	@price,
	@advance,
	@royalty,
	@notes,
	@pubdate)

GO

CREATE PROCEDURE [zk_titleauthor_SELECT]
	@au_id	int,
	@title_id	varchar(6)
AS
SELECT
	au_id,
	title_id,
	au_ord,
	royaltyper
FROM 	[titleauthor]
WHERE		au_id = @au_id AND
	title_id = @title_id
GO

CREATE PROCEDURE [zk_titleauthor_DELETE]
	@au_id	int,
	@title_id	varchar(6)
AS
DELETE [titleauthor]
WHERE	au_id = @au_id AND
	title_id = @title_id
GO

CREATE PROCEDURE [zk_titleauthor_UPDATE]
	@au_id	int,
	@title_id	varchar(6),
	@au_ord	tinyint,
	@royaltyper	int,
	@ORIGINAL_au_id	int,
	@ORIGINAL_title_id	varchar(6)
AS
UPDATE [titleauthor] SET
	au_id = @au_id,
	title_id = @title_id,
	au_ord = @au_ord,
	royaltyper = @royaltyper
WHERE	au_id = @ORIGINAL_au_id AND
	title_id = @ORIGINAL_title_id
GO

CREATE PROCEDURE [zk_titleauthor_INSERT]
	@au_id	int,
	@title_id	varchar(6),
	@au_ord	tinyint,
	@royaltyper	int
AS

INSERT INTO [titleauthor] (
	au_id,
	title_id,
	au_ord,
	royaltyper)
Values (
	@au_id,
	@title_id,
	@au_ord,
	@royaltyper)

GO

CREATE PROCEDURE [zk_stores_SELECT]
	@stor_id	char(4)
AS
SELECT
	stor_id,
	stor_name,
	stor_address,
	zip
FROM 	[stores]
WHERE		stor_id = @stor_id
GO

CREATE PROCEDURE [zk_stores_DELETE]
	@stor_id	char(4)
AS
DELETE [stores]
WHERE	stor_id = @stor_id
GO

CREATE PROCEDURE [zk_stores_UPDATE]
	@stor_id	char(4),
	@stor_name	nvarchar(40),
	@stor_address	nvarchar(40),
	@zip	char(5),
	@ORIGINAL_stor_id	char(4)
AS
UPDATE [stores] SET
	stor_id = @stor_id,
	stor_name = @stor_name,
	stor_address = @stor_address,
	zip = @zip
WHERE	stor_id = @ORIGINAL_stor_id
GO

CREATE PROCEDURE [zk_stores_INSERT]
	@stor_id	char(4),
	@stor_name	nvarchar(40),
	@stor_address	nvarchar(40),
	@zip	char(5)
AS

INSERT INTO [stores] (
	stor_id,
	stor_name,
	stor_address,
	zip)
Values (
	@stor_id,
	@stor_name,
	@stor_address,
	@zip)

GO

CREATE PROCEDURE [zk_Order Details_SELECT]
	@stor_id	char(4),
	@ord_num	varchar(20),
	@title_id	varchar(6)
AS
SELECT
	stor_id,
	ord_num,
	[Order Date],
	title_id,
	qty,
	discount
FROM 	[Order Details]
WHERE		stor_id = @stor_id AND
	ord_num = @ord_num AND
	title_id = @title_id
GO

CREATE PROCEDURE [zk_Order Details_DELETE]
	@stor_id	char(4),
	@ord_num	varchar(20),
	@title_id	varchar(6)
AS
DELETE [Order Details]
WHERE	stor_id = @stor_id AND
	ord_num = @ord_num AND
	title_id = @title_id
GO

CREATE PROCEDURE [zk_Order Details_UPDATE]
	@stor_id	char(4),
	@ord_num	varchar(20),
	@Order_Date	datetime,
	@title_id	varchar(6),
	@qty	smallint,
	@discount	numeric(4,2),
	@ORIGINAL_stor_id	char(4),
	@ORIGINAL_ord_num	varchar(20),
	@ORIGINAL_title_id	varchar(6)
AS
UPDATE [Order Details] SET
	stor_id = @stor_id,
	ord_num = @ord_num,
	[Order Date] = @Order_Date,
	title_id = @title_id,
	qty = @qty,
	discount = @discount
WHERE	stor_id = @ORIGINAL_stor_id AND
	ord_num = @ORIGINAL_ord_num AND
	title_id = @ORIGINAL_title_id
GO

CREATE PROCEDURE [zk_Order Details_INSERT]
	@stor_id	char(4),
	@ord_num	varchar(20),
	@Order_Date	datetime out,
	@title_id	varchar(6),
	@qty	smallint,
	@discount	numeric(4,2) out
AS
IF @Order_Date Is Null
	SET @Order_Date = (getdate())
IF @discount Is Null
	SET @discount = ((0))

INSERT INTO [Order Details] (
	stor_id,
	ord_num,
	[Order Date],
	title_id,
	qty,
	discount)
Values (
	@stor_id,
	@ord_num,
	@Order_Date,
	@title_id,
	@qty,
	@discount)

GO

CREATE PROCEDURE [zk_roysched_SELECT]

AS
SELECT
	title_id,
	lorange,
	hirange,
	royalty
FROM 	[roysched]

GO

CREATE PROCEDURE [zk_roysched_INSERT]
	@title_id	varchar(6),
	@lorange	int,
	@hirange	int,
	@royalty	int
AS

INSERT INTO [roysched] (
	title_id,
	lorange,
	hirange,
	royalty)
Values (
	@title_id,
	@lorange,
	@hirange,
	@royalty)

GO

CREATE PROCEDURE [zk_jobs_SELECT]
	@job_id	smallint
AS
SELECT
	job_id,
	job_desc,
	min_lvl,
	max_lvl
FROM 	[jobs]
WHERE		job_id = @job_id
GO

CREATE PROCEDURE [zk_jobs_DELETE]
	@job_id	smallint
AS
DELETE [jobs]
WHERE	job_id = @job_id
GO

CREATE PROCEDURE [zk_jobs_UPDATE]
	@job_id	smallint,
	@job_desc	varchar(50),
	@min_lvl	tinyint,
	@max_lvl	tinyint,
	@ORIGINAL_job_id	smallint
AS
UPDATE [jobs] SET
	job_desc = @job_desc,
	min_lvl = @min_lvl,
	max_lvl = @max_lvl
WHERE	job_id = @ORIGINAL_job_id
GO

CREATE PROCEDURE [zk_jobs_INSERT]
	@job_id	smallint out,
	@job_desc	varchar(50) out,
	@min_lvl	tinyint,
	@max_lvl	tinyint
AS
IF @job_desc Is Null
	SET @job_desc = ('New Position - title not formalized yet')

INSERT INTO [jobs] (
	job_desc,
	min_lvl,
	max_lvl)
Values (
	@job_desc,
	@min_lvl,
	@max_lvl)

SET @job_id = SCOPE_IDENTITY()

GO

CREATE PROCEDURE [sales].[zk_returns_SELECT]
	@return_id	int
AS
SELECT
	returned_on,
	return_id,
	title_id,
	qty,
	reason
FROM 	[sales].[returns]
WHERE		return_id = @return_id
GO

CREATE PROCEDURE [sales].[zk_returns_DELETE]
	@return_id	int
AS
DELETE [sales].[returns]
WHERE	return_id = @return_id
GO

CREATE PROCEDURE [sales].[zk_returns_UPDATE]
	@returned_on	datetime,
	@return_id	int,
	@title_id	varchar(6),
	@qty	smallint,
	@reason	nvarchar(max),
	@ORIGINAL_return_id	int
AS
UPDATE [sales].[returns] SET
	returned_on = @returned_on,
	title_id = @title_id,
	qty = @qty,
	reason = @reason
WHERE	return_id = @ORIGINAL_return_id
GO

CREATE PROCEDURE [sales].[zk_returns_INSERT]
	@returned_on	datetime out,
	@return_id	int out,
	@title_id	varchar(6),
	@qty	smallint out,
	@reason	nvarchar(max)
AS
IF @returned_on Is Null
	SET @returned_on = (getdate())
IF @qty Is Null
	SET @qty = ((1))

INSERT INTO [sales].[returns] (
	returned_on,
	title_id,
	qty,
	reason)
Values (
	@returned_on,
	@title_id,
	@qty,
	@reason)

SET @return_id = SCOPE_IDENTITY()

GO

