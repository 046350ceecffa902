SET ANSI_NULLS ON
GO
SET QUOTED_IDENTIFIER ON
GO
USE [pubs]
GO

IF OBJECT_ID(N'[zk_titles_SELECT]', N'P') IS NOT NULL
	DROP PROCEDURE [zk_titles_SELECT]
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

GRANT EXECUTE ON [zk_titles_SELECT] TO [public]
GO

IF OBJECT_ID(N'[zk_titles_DELETE]', N'P') IS NOT NULL
	DROP PROCEDURE [zk_titles_DELETE]
GO

CREATE PROCEDURE [zk_titles_DELETE]
	@title_id	varchar(6)
AS
DELETE [titles]
WHERE	title_id = @title_id
GO

GRANT EXECUTE ON [zk_titles_DELETE] TO [public]
GO

IF OBJECT_ID(N'[zk_titles_UPDATE]', N'P') IS NOT NULL
	DROP PROCEDURE [zk_titles_UPDATE]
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

GRANT EXECUTE ON [zk_titles_UPDATE] TO [public]
GO

IF OBJECT_ID(N'[zk_titles_INSERT]', N'P') IS NOT NULL
	DROP PROCEDURE [zk_titles_INSERT]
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

GRANT EXECUTE ON [zk_titles_INSERT] TO [public]
GO

