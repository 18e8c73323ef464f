<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>TBatchJob</name>
    <message>
        <source>cannot read the workbook: </source>
        <translation>无法读取工作簿：</translation>
    </message>
    <message>
        <source>%1 rows from worksheet %2</source>
        <translation>第 %2 个工作表共 %1 行</translation>
    </message>
    <message>
        <source>worksheet %1 holds no rows below its header</source>
        <translation>第 %1 个工作表在表头下没有数据行</translation>
    </message>
    <message>
        <source>waiting for the segment table</source>
        <translation>等待号码段数据载入</translation>
    </message>
    <message>
        <source>looking up</source>
        <translation>查询归属地</translation>
    </message>
    <message>
        <source>%1 rows resolved</source>
        <translation>%1 行查到归属地</translation>
    </message>
    <message>
        <source>no column of mobile numbers: no cell of row 2 on worksheet %1 holds a mobile number</source>
        <translation>找不到手机号码列：第 %1 个工作表第 2 行没有一格是手机号码</translation>
    </message>
    <message>
        <source>removing repeated numbers</source>
        <translation>过滤重号</translation>
    </message>
    <message>
        <source>%1 rows removed</source>
        <translation>删除了 %1 行</translation>
    </message>
    <message>
        <source>cannot write %1: %2</source>
        <translation>无法写入 %1：%2</translation>
    </message>
    <message>
        <source>worksheet %1 holds no rows below its header; without --sheet the first of worksheets 1 to 3 whose text reaches 100 bytes is read, --sheet N reads worksheet N</source>
        <translation>第 %1 个工作表在表头下没有数据行；不带 --sheet 时只读第 1 到第 3 个工作表中第一个文字达到 100 字节的，用 --sheet N 可读第 N 个工作表</translation>
    </message>
    <message>
        <source>reading</source>
        <translation>读取</translation>
    </message>
    <message>
        <source>writing %1</source>
        <translation>写入 %1</translation>
    </message>
    <message>
        <source>the lookup failed: %1</source>
        <translation>查询失败：%1</translation>
    </message>
    <message>
        <source>removing repeated numbers failed: %1</source>
        <translation>过滤重复号码失败：%1</translation>
    </message>
</context>
<context>
    <name>TBatchOptions</name>
    <message>
        <source>--output needs a path</source>
        <translation>--output 需要一个路径</translation>
    </message>
    <message>
        <source>--summary needs a file name ending in .png</source>
        <translation>--summary 需要一个以 .png 结尾的文件名</translation>
    </message>
    <message>
        <source>no workbook given</source>
        <translation>没有给出工作簿</translation>
    </message>
    <message>
        <source>usage: vorka-batch [--dedupe] [--output PATH] [--sheet N] [--stats] [--strict-numbers]
                   [--summary FILE.png] WORKBOOK...

Finds the column of mobile numbers in each .xlsx or .xls workbook, looks up where every number is
registered and writes a copy of the workbook with province, city, carrier and card type after the
last used column, named 归属地_&lt;name&gt; beside the workbook. Numbers are read as people write them
(+86 138 0013 8000, 138-0013-8000, full-width digits, 1.3800138E10 ...); the copy keeps each cell
as it was.

  --dedupe         remove the rows whose number already occurred higher up (the first one stays)
  --output PATH    the result file (one workbook) or the folder for the results (several)
  --sheet N        read worksheet N (from 1) instead of the first of worksheets 1 to 3 that holds
                   text (100 bytes or more)
  --stats          print the numbers found per province and per carrier over all workbooks
  --strict-numbers take only cells of exactly 11 plain digits as numbers, as earlier versions did
  --summary FILE.png
                   draw the numbers per province and per carrier and the resolved, unresolved and
                   duplicate counts of the whole run into FILE.png
  -h, --help       print this help
  --version        print the version

One summary line per workbook goes to standard output; progress and the reason of each failed
workbook go to standard error. Nothing is written for a workbook that fails. The exit status is 0
when every workbook was done, 1 when any failed and 2 for a wrong command line.
The segment store is Data/hddata.db in the program folder.
</source>
        <translation>用法：vorka-batch [--dedupe] [--output PATH] [--sheet N] [--stats] [--strict-numbers]
                   [--summary FILE.png] WORKBOOK...

在每个 .xlsx 或 .xls 工作簿中找出手机号码列，查询每个号码的归属地，并把省份、城市、运营商和卡类型
写在最后一个已用列之后，另存为工作簿旁的 归属地_&lt;name&gt;。号码按人们的各种写法识别
（+86 138 0013 8000、138-0013-8000、全角数字、1.3800138E10 ……）；副本中每格保持原样。

  --dedupe         删除号码在上面已出现过的行（保留第一行）
  --output PATH    结果文件（一个工作簿时）或存放结果的文件夹（多个工作簿时）
  --sheet N        读第 N 个工作表（从 1 数起），而不是第 1 到第 3 个工作表中第一个有文字的
                   （100 字节以上）
  --stats          打印所有工作簿按省份和按运营商统计的号码数
  --strict-numbers 只把恰好 11 位数字的单元格当作号码，与早先版本相同
  --summary FILE.png
                   把整次运行按省份和按运营商的号码数，以及查到、未查到和重号的数目画成图，
                   存为 FILE.png
  -h, --help       打印本帮助
  --version        打印版本

每个工作簿的一行汇总写到标准输出；进度和每个失败工作簿的原因写到标准错误。失败的工作簿不写任何
文件。全部完成时退出码为 0，有失败时为 1，命令行有误时为 2。
号码段数据库是程序文件夹中的 Data/hddata.db。
</translation>
    </message>
</context>
<context>
    <name>TBatchProgress</name>
    <message>
        <source>%1: %2 done in %3 s (processor %4 s)%5
</source>
        <translation>%1：%2 完成，用时 %3 秒（处理器 %4 秒）%5
</translation>
    </message>
    <message>
        <source>%1: %2 failed after %3 s
</source>
        <translation>%1：%2 在 %3 秒后失败
</translation>
    </message>
</context>
<context>
    <name>TBatchRun</name>
    <message>
        <source>vorka-batch: --output %1 must be a folder when several workbooks are given, and it cannot be one</source>
        <translation>vorka-batch: 给出多个工作簿时 --output %1 必须是文件夹，而它不能作为文件夹</translation>
    </message>
    <message>
        <source>vorka-batch: the segment store %1 is missing; without it no number can be looked up</source>
        <translation>vorka-batch: 号码段数据库 %1 不存在，没有它查不到任何号码</translation>
    </message>
    <message>
        <source>vorka-batch: the segment store %1 cannot be opened: %2</source>
        <translation>vorka-batch: 无法打开号码段数据库 %1：%2</translation>
    </message>
    <message>
        <source>segment table: %1 segments loaded in %2 s</source>
        <translation>号码段数据：%2 秒载入 %1 个号码段</translation>
    </message>
    <message>
        <source>no such file</source>
        <translation>文件不存在</translation>
    </message>
    <message>
        <source>is a folder, not a workbook</source>
        <translation>是文件夹，不是工作簿</translation>
    </message>
    <message>
        <source>the result %1 would replace a workbook given to this run</source>
        <translation>结果文件 %1 会覆盖本次给出的工作簿</translation>
    </message>
    <message>
        <source>the result %1 was already written for another workbook of this run</source>
        <translation>结果文件 %1 已经写给本次的另一个工作簿</translation>
    </message>
    <message>
        <source>the result %1 is a folder</source>
        <translation>结果文件 %1 是一个文件夹</translation>
    </message>
    <message>
        <source>cannot write %1: the folder %2 does not exist</source>
        <translation>无法写入 %1：文件夹 %2 不存在</translation>
    </message>
    <message>
        <source>cannot write %1: the folder %2 is not writable</source>
        <translation>无法写入 %1：文件夹 %2 不可写</translation>
    </message>
    <message>
        <source>cannot write %1: the file is read-only</source>
        <translation>无法写入 %1：文件是只读的</translation>
    </message>
    <message>
        <source>%1: %2 rows, %3 numbers (%4 normalised), %5 resolved, %6 unresolved, %7 duplicates removed, %8 s -&gt; %9</source>
        <translation>%1：%2 行，%3 个号码（%4 个按写法规范化），%5 个查到，%6 个未查到，删除 %7 个重号，%8 秒 -&gt; %9</translation>
    </message>
    <message>
        <source>total: %1 workbooks, %2 rows, %3 numbers (%4 normalised), %5 resolved, %6 unresolved, %7 duplicates removed</source>
        <translation>合计：%1 个工作簿，%2 行，%3 个号码（%4 个按写法规范化），%5 个查到，%6 个未查到，删除 %7 个重号</translation>
    </message>
    <message>
        <source>%1 workbooks</source>
        <translation>%1 个工作簿</translation>
    </message>
    <message>
        <source>summary: %1</source>
        <translation>汇总图：%1</translation>
    </message>
    <message>
        <source>vorka-batch: cannot write the summary %1: %2</source>
        <translation>vorka-batch：无法写入汇总图 %1：%2</translation>
    </message>
    <message>
        <source>by province:</source>
        <translation>按省份：</translation>
    </message>
    <message>
        <source>by carrier:</source>
        <translation>按运营商：</translation>
    </message>
    <message>
        <source>(none)</source>
        <translation>（无）</translation>
    </message>
    <message>
        <source>is a pipe or device, not a workbook file</source>
        <translation>是管道或设备，不是工作簿文件</translation>
    </message>
    <message>
        <source>the file name is longer than the system allows</source>
        <translation>文件名超过系统允许的长度</translation>
    </message>
    <message>
        <source>vorka-batch: the segment store %1 holds no segments</source>
        <translation>vorka-batch: 号码段数据库 %1 中没有号码段</translation>
    </message>
</context>
<context>
    <name>TBuiltinWorkbookEngine</name>
    <message>
        <source>%1 does not exist</source>
        <translation>%1 不存在</translation>
    </message>
    <message>
        <source>%1 cannot be opened for reading</source>
        <translation>无法打开 %1 读取</translation>
    </message>
    <message>
        <source>%1 is a web page or XML table, not an .xlsx or .xls workbook</source>
        <translation>%1 是网页或 XML 表格，不是 .xlsx 或 .xls 工作簿</translation>
    </message>
    <message>
        <source>%1 is not an .xlsx workbook</source>
        <translation>%1 不是 .xlsx 工作簿</translation>
    </message>
    <message>
        <source>the built-in engine does not write .xls workbooks</source>
        <translation>内置引擎不写 .xls 工作簿</translation>
    </message>
    <message>
        <source>%1 is not a file but a folder, pipe or device</source>
        <translation>%1 不是文件，而是文件夹、管道或设备</translation>
    </message>
    <message>
        <source>the name of %1 is longer than the system allows</source>
        <translation>%1 的名称超过系统允许的长度</translation>
    </message>
    <message>
        <source>worksheet %1: %2</source>
        <translation>工作表 %1：%2</translation>
    </message>
    <message>
        <source>the built-in engine writes .xlsx workbooks only</source>
        <translation>内置引擎只写 .xlsx 工作簿</translation>
    </message>
</context>
<context>
    <name>TCommandLine</name>
    <message>
        <source>%1: %2
Try &apos;%1 --help&apos;.
</source>
        <translation>%1: %2
用 &apos;%1 --help&apos; 查看用法。
</translation>
    </message>
    <message>
        <source>unknown option %1</source>
        <translation>未知选项 %1</translation>
    </message>
    <message>
        <source>%1 needs a value</source>
        <translation>%1 需要一个值</translation>
    </message>
</context>
<context>
    <name>TDataManager</name>
    <message>
        <source>the segment store %1 cannot be read: it is not a segment store, it is damaged, or it was made with another key than the one set (VORKA_STORE_KEY)</source>
        <translation>无法读取号码段数据库 %1：它不是号码段数据库、已损坏，或是用与所设密钥（VORKA_STORE_KEY）不同的密钥制作的</translation>
    </message>
    <message>
        <source>the segment store %1 is damaged; build or copy it again</source>
        <translation>号码段数据库 %1 已损坏，请重新生成或复制</translation>
    </message>
    <message>
        <source>the segment store %1 cannot be opened: %2</source>
        <translation>无法打开号码段数据库 %1：%2</translation>
    </message>
    <message>
        <source>the segment store %1 holds no segment table: it is empty or not a segment store</source>
        <translation>号码段数据库 %1 中没有号码段表：它是空的或不是号码段数据库</translation>
    </message>
    <message>
        <source>the segment store %1 cannot be read: %2</source>
        <translation>无法读取号码段数据库 %1：%2</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a table or column name</source>
        <translation>“%1”不是表名或列名</translation>
    </message>
</context>
<context>
    <name>TExeclOpr</name>
    <message>
        <source>%1 could not be read</source>
        <translation>无法读取 %1</translation>
    </message>
    <message>
        <source>%1 needs more memory than is free to be read</source>
        <translation>读取 %1 所需的内存超过可用内存</translation>
    </message>
</context>
<context>
    <name>TExportToExecl</name>
    <message>
        <source>no column of mobile numbers was found in %1, so there is nothing to export</source>
        <translation>%1 中没有找到手机号码列，没有可导出的内容</translation>
    </message>
    <message>
        <source>%1 could not be read</source>
        <translation>无法读取 %1</translation>
    </message>
    <message>
        <source>%1 could not be saved</source>
        <translation>无法保存 %1</translation>
    </message>
    <message>
        <source>there is not enough free memory to write %1</source>
        <translation>可用内存不足，无法写入 %1</translation>
    </message>
    <message>
        <source>worksheet %1 of %2 already uses its last column (%3); there is no room for the %4 result columns</source>
        <translation>%2 的工作表 %1 已用到最后一列（%3），放不下 %4 个结果列</translation>
    </message>
</context>
<context>
    <name>TFilterMob</name>
    <message>
        <source>removing repeated numbers was stopped</source>
        <translation>过滤重复号码已被中止</translation>
    </message>
    <message>
        <source>out of memory while removing repeated numbers</source>
        <translation>过滤重复号码时内存不足</translation>
    </message>
</context>
<context>
    <name>TLibreOfficeEngine</name>
    <message>
        <source>%1 .%2 workbooks needs LibreOffice Calc (libreoffice-calc-nogui) and python3-uno</source>
        <translation>%1 .%2 工作簿需要安装 LibreOffice Calc（libreoffice-calc-nogui）和 python3-uno</translation>
    </message>
    <message>
        <source>LibreOffice gave no rows for worksheet %1 of %2</source>
        <translation>LibreOffice 没有读出 %2 第 %1 个工作表的行</translation>
    </message>
    <message>
        <source>cannot save %1: its folder does not exist</source>
        <translation>无法保存 %1：所在文件夹不存在</translation>
    </message>
    <message>
        <source>cannot save %1: %2</source>
        <translation>无法保存 %1：%2</translation>
    </message>
    <message>
        <source>LibreOffice is not used for .%1 files</source>
        <translation>.%1 文件不用 LibreOffice 处理</translation>
    </message>
    <message>
        <source>the workbook %1 does not exist</source>
        <translation>工作簿 %1 不存在</translation>
    </message>
    <message>
        <source>the program&apos;s LibreOffice bridge %1 is missing; install the program again</source>
        <translation>程序的 LibreOffice 桥接脚本 %1 缺失，请重新安装程序</translation>
    </message>
    <message>
        <source>cannot make a temporary folder: %1</source>
        <translation>无法创建临时文件夹：%1</translation>
    </message>
    <message>
        <source>cannot read %1: %2</source>
        <translation>无法读取 %1：%2</translation>
    </message>
    <message>
        <source>cannot write %1: %2</source>
        <translation>无法写入 %1：%2</translation>
    </message>
    <message>
        <source>the LibreOffice bridge ended without an answer: %1</source>
        <translation>LibreOffice 桥接脚本没有应答就结束了：%1</translation>
    </message>
    <message>
        <source>LibreOffice did not finish a step within %1 seconds and was stopped</source>
        <translation>LibreOffice 在 %1 秒内没有完成一步，已被停止</translation>
    </message>
    <message>
        <source>reading</source>
        <translation>读取</translation>
    </message>
    <message>
        <source>saving</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>LibreOffice failed: %1</source>
        <translation>LibreOffice 处理失败：%1</translation>
    </message>
    <message>
        <source>cannot save %1: a copy is saved as .xlsx, .xls or .ods, not .%2</source>
        <translation>无法保存 %1：副本只能保存为 .xlsx、.xls 或 .ods，不能是 .%2</translation>
    </message>
    <message>
        <source>cannot write into the temporary folder %1: %2</source>
        <translation>无法写入临时文件夹 %1：%2</translation>
    </message>
    <message>
        <source>stopped before LibreOffice had finished</source>
        <translation>在 LibreOffice 完成之前已被停止</translation>
    </message>
</context>
<context>
    <name>TPartInflater</name>
    <message>
        <source>the compressed data ends early</source>
        <translation>压缩数据提前结束</translation>
    </message>
    <message>
        <source>the compressed data is damaged (inflate error %1)</source>
        <translation>压缩数据已损坏（解压错误 %1）</translation>
    </message>
    <message>
        <source>the part fails its checksum</source>
        <translation>部件校验和不符</translation>
    </message>
    <message>
        <source>the part inflates past the %1 bytes it declares</source>
        <translation>该部件解压后超过其声明的 %1 字节</translation>
    </message>
</context>
<context>
    <name>TSQLiteDatabase</name>
    <message>
        <source>unknown error</source>
        <translation>未知错误</translation>
    </message>
    <message>
        <source>Failed to open database &quot;%1&quot; : %2</source>
        <translation>无法打开数据库“%1”：%2</translation>
    </message>
    <message>
        <source>Error executing SQL statement</source>
        <translation>执行 SQL 语句出错</translation>
    </message>
    <message>
        <source>Error executing SQL</source>
        <translation>执行 SQL 出错</translation>
    </message>
    <message>
        <source>Could not prepare SQL statement</source>
        <translation>无法准备 SQL 语句</translation>
    </message>
    <message>
        <source>Successful result</source>
        <translation>成功</translation>
    </message>
    <message>
        <source>SQL error or missing database</source>
        <translation>SQL 错误或数据库缺失</translation>
    </message>
    <message>
        <source>An internal logic error in SQLite</source>
        <translation>SQLite 内部逻辑错误</translation>
    </message>
    <message>
        <source>Access permission denied</source>
        <translation>没有访问权限</translation>
    </message>
    <message>
        <source>Callback routine requested an abort</source>
        <translation>回调要求中止</translation>
    </message>
    <message>
        <source>The database file is locked</source>
        <translation>数据库文件被锁定</translation>
    </message>
    <message>
        <source>A table in the database is locked</source>
        <translation>数据库中的表被锁定</translation>
    </message>
    <message>
        <source>A malloc() failed</source>
        <translation>内存分配失败</translation>
    </message>
    <message>
        <source>Attempt to write a readonly database</source>
        <translation>试图写入只读数据库</translation>
    </message>
    <message>
        <source>Operation terminated by sqlite3_interrupt()</source>
        <translation>操作被中断</translation>
    </message>
    <message>
        <source>Some kind of disk I/O error occurred</source>
        <translation>磁盘读写出错</translation>
    </message>
    <message>
        <source>The database disk image is malformed</source>
        <translation>数据库文件已损坏</translation>
    </message>
    <message>
        <source>(Internal Only) Table or record not found</source>
        <translation>找不到表或记录</translation>
    </message>
    <message>
        <source>Insertion failed because database is full</source>
        <translation>数据库已满，插入失败</translation>
    </message>
    <message>
        <source>Unable to open the database file</source>
        <translation>无法打开数据库文件</translation>
    </message>
    <message>
        <source>Database lock protocol error</source>
        <translation>数据库锁协议错误</translation>
    </message>
    <message>
        <source>Database is empty</source>
        <translation>数据库是空的</translation>
    </message>
    <message>
        <source>The database schema changed</source>
        <translation>数据库结构已改变</translation>
    </message>
    <message>
        <source>Too much data for one row of a table</source>
        <translation>表中一行的数据太多</translation>
    </message>
    <message>
        <source>Abort due to contraint violation</source>
        <translation>违反约束而中止</translation>
    </message>
    <message>
        <source>Data type mismatch</source>
        <translation>数据类型不符</translation>
    </message>
    <message>
        <source>Library used incorrectly</source>
        <translation>数据库库用法错误</translation>
    </message>
    <message>
        <source>Uses OS features not supported on host</source>
        <translation>使用了本机系统不支持的功能</translation>
    </message>
    <message>
        <source>Authorization denied</source>
        <translation>授权被拒绝</translation>
    </message>
    <message>
        <source>Auxiliary database format error</source>
        <translation>附加数据库格式错误</translation>
    </message>
    <message>
        <source>2nd parameter to sqlite3_bind out of range</source>
        <translation>绑定参数超出范围</translation>
    </message>
    <message>
        <source>File opened that is not a database file</source>
        <translation>打开的文件不是数据库文件（或密钥不对）</translation>
    </message>
    <message>
        <source>sqlite3_step() has another row ready</source>
        <translation>还有下一行数据</translation>
    </message>
    <message>
        <source>sqlite3_step() has finished executing</source>
        <translation>已执行完毕</translation>
    </message>
    <message>
        <source>Unknown SQLite Error Code &quot;%1&quot;</source>
        <translation>未知的 SQLite 错误码“%1”</translation>
    </message>
    <message>
        <source>Error [%1]: %2</source>
        <translation>错误 [%1]：%2</translation>
    </message>
    <message>
        <source>The statement takes %1 values, %2 were given</source>
        <translation>语句需要 %1 个值，却给了 %2 个</translation>
    </message>
</context>
<context>
    <name>TSQLiteTable</name>
    <message>
        <source>Could not prepare SQL statement</source>
        <translation>无法准备 SQL 语句</translation>
    </message>
    <message>
        <source>Could not retrieve data</source>
        <translation>无法读取数据</translation>
    </message>
    <message>
        <source>Could not retrieve data: the result is too large</source>
        <translation>无法读取数据：结果太大</translation>
    </message>
</context>
<context>
    <name>TSearchData</name>
    <message>
        <source>the lookup was stopped</source>
        <translation>查询已被中止</translation>
    </message>
    <message>
        <source>out of memory while looking up the numbers</source>
        <translation>查询号码时内存不足</translation>
    </message>
</context>
<context>
    <name>TSharedStrings</name>
    <message>
        <source>shared text %1 is longer than the %2 characters a cell can hold</source>
        <translation>共享文本 %1 超过单元格可容纳的 %2 个字符</translation>
    </message>
    <message>
        <source>its %1 shared texts take more than the %2 MB this program can hold</source>
        <translation>其 %1 个共享文本占用超过本程序能容纳的 %2 MB</translation>
    </message>
</context>
<context>
    <name>TSummaryModule</name>
    <message>
        <source>vorka-batch: cannot load %1: %2</source>
        <translation>vorka-batch：无法载入 %1：%2</translation>
    </message>
    <message>
        <source>vorka-batch: %1 is not the summary module of this program</source>
        <translation>vorka-batch：%1 不是本程序的汇总图模块</translation>
    </message>
</context>
<context>
    <name>TWorkbookEngines</name>
    <message>
        <source>%1 is not a workbook this program can open (.xls or .xlsx)</source>
        <translation>%1 不是本程序能打开的工作簿（.xls 或 .xlsx）</translation>
    </message>
</context>
<context>
    <name>TXlsxCopyWriter</name>
    <message>
        <source>the root element of its part %1 is in the namespace &quot;%2&quot;, not in the one its kind needs</source>
        <translation>其部件 %1 的根元素属于命名空间“%2”，而不是该类部件所需的命名空间</translation>
    </message>
    <message>
        <source>out of memory while compressing the sheet</source>
        <translation>压缩工作表时内存不足</translation>
    </message>
    <message>
        <source>the sheet has parts tied to its rows (%1)</source>
        <translation>工作表有与行相关联的部件（%1）</translation>
    </message>
    <message>
        <source>defined names or print areas refer to the sheet</source>
        <translation>有名称或打印区域引用该工作表</translation>
    </message>
    <message>
        <source>the workbook has charts or pivot tables</source>
        <translation>工作簿含有图表或数据透视表</translation>
    </message>
    <message>
        <source>formulas in other sheets may refer to the sheet</source>
        <translation>其他工作表的公式可能引用该工作表</translation>
    </message>
    <message>
        <source>%1 could not be written: %2</source>
        <translation>无法写入 %1：%2</translation>
    </message>
    <message>
        <source>%1 cannot be written: %2</source>
        <translation>无法写入 %1：%2</translation>
    </message>
    <message>
        <source>%1 is damaged: %2</source>
        <translation>%1 已损坏：%2</translation>
    </message>
    <message>
        <source>its part %1 is not well-formed: %2</source>
        <translation>其部件 %1 格式不正确：%2</translation>
    </message>
    <message>
        <source>%1 is damaged: the package has no %2</source>
        <translation>%1 已损坏：文件包中没有 %2</translation>
    </message>
    <message>
        <source>%1 is damaged: the package holds two entries named %2</source>
        <translation>%1 已损坏：文件包中有两个名为 %2 的条目</translation>
    </message>
</context>
<context>
    <name>TXlsxPackage</name>
    <message>
        <source>part %1 is missing</source>
        <translation>缺少部件 %1</translation>
    </message>
    <message>
        <source>part %1 would inflate to %2 MB, more than a workbook part can hold</source>
        <translation>部件 %1 解压后将达 %2 MB，超过工作簿部件所能容纳的大小</translation>
    </message>
    <message>
        <source>part %1 inflates past the %2 bytes it declares</source>
        <translation>部件 %1 解压后超过其声明的 %2 字节</translation>
    </message>
</context>
<context>
    <name>TXlsxSheetReader</name>
    <message>
        <source>row numbers out of order or out of range</source>
        <translation>行号顺序错乱或超出范围</translation>
    </message>
    <message>
        <source>a cell of row %1 holds more than the %2 characters a cell can hold</source>
        <translation>第 %1 行的一个单元格超过单元格可容纳的 %2 个字符</translation>
    </message>
    <message>
        <source>a cell of row %1 names shared text %2, but there are only %3</source>
        <translation>第 %1 行的一个单元格引用共享文本 %2，但只有 %3 个</translation>
    </message>
    <message>
        <source>its %1 rows up to column %2 would make more text than this program can hold</source>
        <translation>其 %1 行（到第 %2 列）的文本超过本程序所能容纳的大小</translation>
    </message>
    <message>
        <source>row %1 has a cell past column XFD, the last column of a sheet</source>
        <translation>第 %1 行有单元格超出工作表的最后一列 XFD</translation>
    </message>
    <message>
        <source>by row %1 its rows take more than the %2 MB this program can hold</source>
        <translation>读到第 %1 行时，其行已占用超过本程序能容纳的 %2 MB</translation>
    </message>
</context>
<context>
    <name>TXlsxSheetRewriter</name>
    <message>
        <source>the rows could not be read</source>
        <translation>无法读取各行</translation>
    </message>
    <message>
        <source>the worksheet has no cell data</source>
        <translation>工作表没有单元格数据</translation>
    </message>
    <message>
        <source>rows are deleted in a sheet with formulas</source>
        <translation>要在含公式的工作表中删除行</translation>
    </message>
    <message>
        <source>a written cell holds a formula that other cells share</source>
        <translation>要写入的单元格含有与其他单元格共享的公式</translation>
    </message>
    <message>
        <source>rows are deleted in a sheet with parts that refer to rows (%1)</source>
        <translation>要在含有引用行的部件（%1）的工作表中删除行</translation>
    </message>
    <message>
        <source>row numbers out of order</source>
        <translation>行号顺序错乱</translation>
    </message>
    <message>
        <source>rows are deleted in a sheet whose rules refer to cells</source>
        <translation>要在规则引用单元格的工作表中删除行</translation>
    </message>
    <message>
        <source>row %1 has a cell past column XFD, the last column of a sheet</source>
        <translation>第 %1 行有单元格超出工作表的最后一列 XFD</translation>
    </message>
</context>
<context>
    <name>TXlsxWorkbookInfo</name>
    <message>
        <source>the package holds no workbook</source>
        <translation>文件包中没有工作簿</translation>
    </message>
    <message>
        <source>binary workbooks are not read here</source>
        <translation>这里不读取二进制工作簿</translation>
    </message>
</context>
<context>
    <name>TXmlCharCheck</name>
    <message>
        <source>%1 at byte %2</source>
        <translation>%1（第 %2 字节）</translation>
    </message>
    <message>
        <source>the text is not UTF-8</source>
        <translation>文本不是 UTF-8</translation>
    </message>
    <message>
        <source>the text is not UTF-8 (an overlong form)</source>
        <translation>文本不是 UTF-8（过长编码）</translation>
    </message>
    <message>
        <source>a character that XML does not allow</source>
        <translation>XML 不允许的字符</translation>
    </message>
    <message>
        <source>a zero byte</source>
        <translation>零字节</translation>
    </message>
    <message>
        <source>a control character that XML does not allow</source>
        <translation>XML 不允许的控制字符</translation>
    </message>
    <message>
        <source>the text is not UTF-8 (it ends inside a character)</source>
        <translation>文本不是 UTF-8（在字符中间结束）</translation>
    </message>
</context>
<context>
    <name>TXmlScanner</name>
    <message>
        <source>more than %1 MB of markup without a break (one text, tag or comment) at byte %2</source>
        <translation>第 %2 字节处有超过 %1 MB 的标记没有断开（一段文本、一个标签或一段注释）</translation>
    </message>
    <message>
        <source>%1 at byte %2</source>
        <translation>%1（第 %2 字节）</translation>
    </message>
    <message>
        <source>the document ends inside an element</source>
        <translation>文档在元素内部结束</translation>
    </message>
    <message>
        <source>the document has no element</source>
        <translation>文档没有元素</translation>
    </message>
    <message>
        <source>the part is not UTF-8 text</source>
        <translation>部件不是 UTF-8 文本</translation>
    </message>
    <message>
        <source>the document ends inside a tag</source>
        <translation>文档在标签内部结束</translation>
    </message>
    <message>
        <source>not well-formed (invalid token)</source>
        <translation>格式不正确（无效记号）</translation>
    </message>
    <message>
        <source>junk after document element</source>
        <translation>文档元素之后有多余内容</translation>
    </message>
    <message>
        <source>mismatched tag</source>
        <translation>标签不匹配</translation>
    </message>
    <message>
        <source>document type declaration not allowed</source>
        <translation>不允许文档类型声明</translation>
    </message>
    <message>
        <source>text before the document element</source>
        <translation>文档元素之前有文字</translation>
    </message>
    <message>
        <source>undefined entity</source>
        <translation>未定义的实体</translation>
    </message>
    <message>
        <source>a damaged XML declaration</source>
        <translation>损坏的 XML 声明</translation>
    </message>
    <message>
        <source>an XML declaration of an encoding other than UTF-8</source>
        <translation>XML 声明的编码不是 UTF-8</translation>
    </message>
</context>
<context>
    <name>TXmlWellFormed</name>
    <message>
        <source>two hyphens inside a comment</source>
        <translation>注释中有两个连字符</translation>
    </message>
    <message>
        <source>a processing instruction without a proper name</source>
        <translation>处理指令没有合法的名称</translation>
    </message>
    <message>
        <source>a processing instruction named xml</source>
        <translation>处理指令名为 xml</translation>
    </message>
    <message>
        <source>a name with a misplaced colon</source>
        <translation>名称中的冒号位置不当</translation>
    </message>
    <message>
        <source>a prefix bound to no namespace</source>
        <translation>前缀未绑定任何命名空间</translation>
    </message>
    <message>
        <source>a namespace declaration that XML does not allow</source>
        <translation>XML 不允许的命名空间声明</translation>
    </message>
    <message>
        <source>%1 at byte %2</source>
        <translation>%1（第 %2 字节）</translation>
    </message>
    <message>
        <source>&quot;]]&gt;&quot; in text</source>
        <translation>文本中出现“]]&gt;”</translation>
    </message>
    <message>
        <source>an XML declaration that does not start the part</source>
        <translation>XML 声明不在部件开头</translation>
    </message>
    <message>
        <source>%1 in the tag that starts at byte %2: %3</source>
        <translation>%1（始于第 %2 字节的标记中）：%3</translation>
    </message>
    <message>
        <source>not an element name</source>
        <translation>不是合法的元素名</translation>
    </message>
    <message>
        <source>not an attribute name</source>
        <translation>不是合法的属性名</translation>
    </message>
    <message>
        <source>an attribute given twice</source>
        <translation>同一属性出现两次</translation>
    </message>
</context>
<context>
    <name>WorkbookContentType</name>
    <message>
        <source>%1 holds macros, which a .%2 file cannot carry; save the copy as .%3 instead</source>
        <translation>%1 含有宏，.%2 文件不能保存宏；请把副本保存为 .%3</translation>
    </message>
</context>
<context>
    <name>WorkbookReasons</name>
    <message>
        <source>%1 is damaged or not a workbook</source>
        <translation>%1 已损坏或不是工作簿</translation>
    </message>
    <message>
        <source>%1 is protected with a password</source>
        <translation>%1 设有密码保护</translation>
    </message>
    <message>
        <source>%1 cannot be read: the reading program %2 did not start</source>
        <translation>无法读取 %1：读取程序 %2 未能启动</translation>
    </message>
    <message>
        <source>%1 has no worksheets</source>
        <translation>%1 没有工作表</translation>
    </message>
    <message>
        <source>%1 has no worksheet %2</source>
        <translation>%1 没有第 %2 个工作表</translation>
    </message>
    <message>
        <source>%1 cannot be saved over itself; choose another file name</source>
        <translation>%1 不能保存到它自己上面，请另选一个文件名</translation>
    </message>
    <message>
        <source>%1 is damaged or not a workbook (%2)</source>
        <translation>%1 已损坏或不是工作簿（%2）</translation>
    </message>
    <message>
        <source>%1 could not be saved: the disk it goes to is full; make room there or choose another folder</source>
        <translation>%1 无法保存：目标磁盘已满；请腾出空间或另选文件夹</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>vorka-batch: stopped by a signal</source>
        <translation>vorka-batch：被信号中止</translation>
    </message>
</context>
</TS>
