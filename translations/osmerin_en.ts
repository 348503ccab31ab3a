<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>Cli</name>
    <message numerus="yes">
        <source>%1: the files have no table %2; their tables are %3.</source>
        <translation>
            <numerusform>%1: the files have no table %2; their tables are %3.</numerusform>
            <numerusform>%1: the files have no tables %2; their tables are %3.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>Connection</name>
    <message numerus="yes">
        <source>the server gave no answer within %n s (Command Timeout): %1</source>
        <translation>
            <numerusform>the server gave no answer within %n s (Command Timeout): %1</numerusform>
            <numerusform>the server gave no answer within %n s (Command Timeout): %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>the database stayed locked by another connection for %n s (Command Timeout): %1</source>
        <translation>
            <numerusform>the database stayed locked by another connection for %n s (Command Timeout): %1</numerusform>
            <numerusform>the database stayed locked by another connection for %n s (Command Timeout): %1</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>Import</name>
    <message numerus="yes">
        <source>%1; the table and its %n value(s) are not imported</source>
        <translation>
            <numerusform>%1; the table and its %n value are not imported</numerusform>
            <numerusform>%1; the table and its %n values are not imported</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Stopped at table ZP_%1 (rows inserted into it: %2); the %n table(s) after it were left untouched.</source>
        <translation>
            <numerusform>Stopped at table ZP_%1 (rows inserted into it: %2); the %n table after it was left untouched.</numerusform>
            <numerusform>Stopped at table ZP_%1 (rows inserted into it: %2); the %n tables after it were left untouched.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The next %n table(s) were left untouched.</source>
        <translation>
            <numerusform>The next %n table was left untouched.</numerusform>
            <numerusform>The next %n tables were left untouched.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The last %n row(s) inserted into table ZP_%1 were not yet committed when the connection was lost; the statement that met the loss would have committed them first, but whether the database carried it out cannot be known, so these rows may have stayed or may have been undone. The rows committed before them stay in the database.</source>
        <translation>
            <numerusform>The last %n row inserted into table ZP_%1 was not yet committed when the connection was lost; the statement that met the loss would have committed it first, but whether the database carried it out cannot be known, so this row may have stayed or may have been undone. The rows committed before it stay in the database.</numerusform>
            <numerusform>The last %n rows inserted into table ZP_%1 were not yet committed when the connection was lost; the statement that met the loss would have committed them first, but whether the database carried it out cannot be known, so these rows may have stayed or may have been undone. The rows committed before them stay in the database.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The last %n row(s) inserted into table ZP_%1 were not yet committed and were undone with the lost connection; the rows committed before them stay in the database.</source>
        <translation>
            <numerusform>The last %n row inserted into table ZP_%1 was not yet committed and was undone with the lost connection; the rows committed before it stay in the database.</numerusform>
            <numerusform>The last %n rows inserted into table ZP_%1 were not yet committed and were undone with the lost connection; the rows committed before them stay in the database.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Note: %n value(s) lie in columns that belong to no table, and were not imported (for example %1).</source>
        <translation>
            <numerusform>Note: %n value lies in a column that belongs to no table, and was not imported (%1).</numerusform>
            <numerusform>Note: %n values lie in columns that belong to no table, and were not imported (for example %1).</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Note: %n text(s) hold &quot;//&quot;, which by the load&apos;s rule were not put in the tree, and were not imported (for example %1).</source>
        <translation>
            <numerusform>Note: %n text holds &quot;//&quot;, which by the load&apos;s rule was not put in the tree, and was not imported (%1).</numerusform>
            <numerusform>Note: %n texts hold &quot;//&quot;, which by the load&apos;s rule were not put in the tree, and were not imported (for example %1).</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Note: the texts of %n CDATA section(s), which by the load&apos;s rule were not put in the tree, were not imported (for example %1).</source>
        <translation>
            <numerusform>Note: the text of %n CDATA section, which by the load&apos;s rule was not put in the tree, was not imported (%1).</numerusform>
            <numerusform>Note: the texts of %n CDATA sections, which by the load&apos;s rule were not put in the tree, were not imported (for example %1).</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Note: %n value(s) were taken by no column (a column&apos;s value is only its first child, and only under a record), and were not imported (for example %1).</source>
        <translation>
            <numerusform>Note: %n value was taken by no column (a column&apos;s value is only its first child, and only under a record), and was not imported (%1).</numerusform>
            <numerusform>Note: %n values were taken by no column (a column&apos;s value is only its first child, and only under a record), and were not imported (for example %1).</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The import stopped, and nothing in the database was changed: the code page of the database&apos;s collation is unknown (the database gave no answer), so only ASCII characters are sure to be kept, and %n value(s) hold characters that code page may not hold, which varchar/text columns would turn into &quot;?&quot;.</source>
        <translation>
            <numerusform>The import stopped, and nothing in the database was changed: the code page of the database&apos;s collation is unknown (the database gave no answer), so only ASCII characters are sure to be kept, and %n value holds characters that code page may not hold, which varchar/text columns would turn into &quot;?&quot;.</numerusform>
            <numerusform>The import stopped, and nothing in the database was changed: the code page of the database&apos;s collation is unknown (the database gave no answer), so only ASCII characters are sure to be kept, and %n values hold characters that code page may not hold, which varchar/text columns would turn into &quot;?&quot;.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The import stopped, and nothing in the database was changed: the code page of the database&apos;s collation is unknown (%1), so only ASCII characters are sure to be kept, and %n value(s) hold characters that code page may not hold, which varchar/text columns would turn into &quot;?&quot;.</source>
        <translation>
            <numerusform>The import stopped, and nothing in the database was changed: the code page of the database&apos;s collation is unknown (%1), so only ASCII characters are sure to be kept, and %n value holds characters that code page may not hold, which varchar/text columns would turn into &quot;?&quot;.</numerusform>
            <numerusform>The import stopped, and nothing in the database was changed: the code page of the database&apos;s collation is unknown (%1), so only ASCII characters are sure to be kept, and %n values hold characters that code page may not hold, which varchar/text columns would turn into &quot;?&quot;.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The import stopped, and nothing in the database was changed: the code page of the database&apos;s collation is %1, which this program does not know, so only ASCII characters are sure to be kept, and %n value(s) hold characters that code page may not hold, which varchar/text columns would turn into &quot;?&quot;.</source>
        <translation>
            <numerusform>The import stopped, and nothing in the database was changed: the code page of the database&apos;s collation is %1, which this program does not know, so only ASCII characters are sure to be kept, and %n value holds characters that code page may not hold, which varchar/text columns would turn into &quot;?&quot;.</numerusform>
            <numerusform>The import stopped, and nothing in the database was changed: the code page of the database&apos;s collation is %1, which this program does not know, so only ASCII characters are sure to be kept, and %n values hold characters that code page may not hold, which varchar/text columns would turn into &quot;?&quot;.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The import stopped, and nothing in the database was changed: the code page of the database&apos;s collation is %1, and %n value(s) hold characters that code page cannot hold, which varchar/text columns would turn into &quot;?&quot;.</source>
        <translation>
            <numerusform>The import stopped, and nothing in the database was changed: the code page of the database&apos;s collation is %1, and %n value holds characters that code page cannot hold, which varchar/text columns would turn into &quot;?&quot;.</numerusform>
            <numerusform>The import stopped, and nothing in the database was changed: the code page of the database&apos;s collation is %1, and %n values hold characters that code page cannot hold, which varchar/text columns would turn into &quot;?&quot;.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>…and %n more failed statement(s).</source>
        <translation>
            <numerusform>…and %n more failed statement.</numerusform>
            <numerusform>…and %n more failed statements.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The last %n row(s) inserted into table ZP_%1 could not be committed and were undone; the rows committed before them stay in the database.</source>
        <translation>
            <numerusform>The last %n row inserted into table ZP_%1 could not be committed and was undone; the rows committed before it stay in the database.</numerusform>
            <numerusform>The last %n rows inserted into table ZP_%1 could not be committed and were undone; the rows committed before them stay in the database.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>the column %1 of table ZP_%2 has the name of a column the nested mode fills with record numbers, so the table and its %n value(s) are not imported; rename that node in the tree</source>
        <translation>
            <numerusform>the column %1 of table ZP_%2 has the name of a column the nested mode fills with record numbers, so the table and its %n value are not imported; rename that node in the tree</numerusform>
            <numerusform>the column %1 of table ZP_%2 has the name of a column the nested mode fills with record numbers, so the table and its %n values are not imported; rename that node in the tree</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Note: %n member(s) of the archive were skipped, being no XML files by their names, or links or other entries that are not files (for example %1).</source>
        <translation>
            <numerusform>Note: %n member of the archive was skipped, being no XML file by its name, or a link or other entry that is not a file (%1).</numerusform>
            <numerusform>Note: %n members of the archive were skipped, being no XML files by their names, or links or other entries that are not files (for example %1).</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>…and %n more table(s) were not imported in the same way (rows not imported: %1).</source>
        <translation>
            <numerusform>…and %n more table was not imported in the same way (rows not imported: %1).</numerusform>
            <numerusform>…and %n more tables were not imported in the same way (rows not imported: %1).</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Table ZP_%1 was not imported: this import could not drop it and create it anew, so none of its %n row(s) went in, as they would have gone into a table this import did not make. Why: %2</source>
        <translation>
            <numerusform>Table ZP_%1 was not imported: this import could not drop it and create it anew, so its %n row did not go in, as it would have gone into a table this import did not make. Why: %2</numerusform>
            <numerusform>Table ZP_%1 was not imported: this import could not drop it and create it anew, so none of its %n rows went in, as they would have gone into a table this import did not make. Why: %2</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The %n row(s) this import inserted, all into table ZP_%1, could not be committed and were undone: none of the import&apos;s rows stay in the database.</source>
        <translation>
            <numerusform>The %n row this import inserted, into table ZP_%1, could not be committed and was undone: none of the import&apos;s rows stay in the database.</numerusform>
            <numerusform>The %n rows this import inserted, all into table ZP_%1, could not be committed and were undone: none of the import&apos;s rows stay in the database.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The %n row(s) this import inserted, all into table ZP_%1, were not yet committed and were undone with the lost connection: none of the import&apos;s rows stay in the database.</source>
        <translation>
            <numerusform>The %n row this import inserted, into table ZP_%1, was not yet committed and was undone with the lost connection: none of the import&apos;s rows stay in the database.</numerusform>
            <numerusform>The %n rows this import inserted, all into table ZP_%1, were not yet committed and were undone with the lost connection: none of the import&apos;s rows stay in the database.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Note: %n reference(s) to external entities were left empty, since nothing outside the file is read, and their texts were not imported (for example %1).</source>
        <translation>
            <numerusform>Note: %n reference to an external entity was left empty, since nothing outside the file is read, and its text was not imported (%1).</numerusform>
            <numerusform>Note: %n references to external entities were left empty, since nothing outside the file is read, and their texts were not imported (for example %1).</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n refused row(s) listed in %1.</source>
        <translation>
            <numerusform>%n refused row listed in %1.</numerusform>
            <numerusform>%n refused rows listed in %1.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The database refused %n row(s) because a value is longer than its column (varchar(150)); the longest is %1 bytes long, in %2.</source>
        <translation>
            <numerusform>The database refused %n row because a value is longer than its column (varchar(150)); the longest is %1 bytes long, in %2.</numerusform>
            <numerusform>The database refused %n rows because a value is longer than its column (varchar(150)); the longest is %1 bytes long, in %2.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The database refused %n row(s) because a value is longer than its column (varchar(150)); the longest is %1 characters long, in %2.</source>
        <translation>
            <numerusform>The database refused %n row because a value is longer than its column (varchar(150)); the longest is %1 characters long, in %2.</numerusform>
            <numerusform>The database refused %n rows because a value is longer than its column (varchar(150)); the longest is %1 characters long, in %2.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1: replaced (the table of that name there before was dropped), %n row(s) inserted</source>
        <translation>
            <numerusform>%1: replaced (the table of that name there before was dropped), %n row inserted</numerusform>
            <numerusform>%1: replaced (the table of that name there before was dropped), %n rows inserted</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1: created, %n row(s) inserted</source>
        <translation>
            <numerusform>%1: created, %n row inserted</numerusform>
            <numerusform>%1: created, %n rows inserted</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1: the import stopped in it, after %n row(s) inserted</source>
        <translation>
            <numerusform>%1: the import stopped in it, after %n row inserted</numerusform>
            <numerusform>%1: the import stopped in it, after %n rows inserted</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1: not imported, since it could not be made anew; its %n row(s) were not sent</source>
        <translation>
            <numerusform>%1: not imported, since it could not be made anew; its %n row was not sent</numerusform>
            <numerusform>%1: not imported, since it could not be made anew; its %n rows were not sent</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>, %n row(s) refused</source>
        <translation>
            <numerusform>, %n row refused</numerusform>
            <numerusform>, %n rows refused</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>…and %n more table(s).</source>
        <translation>
            <numerusform>…and %n more table.</numerusform>
            <numerusform>…and %n more tables.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Note: %n row(s) have no value in a column of their table&apos;s key, and were not imported (for example %1).</source>
        <translation>
            <numerusform>Note: %n row has no value in a column of its table&apos;s key, and was not imported (%1).</numerusform>
            <numerusform>Note: %n rows have no value in a column of their table&apos;s key, and were not imported (for example %1).</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Note: %n row(s) repeat the key of an earlier row of the file, and were not imported; the first row of each key was (for example %1).</source>
        <translation>
            <numerusform>Note: %n row repeats the key of an earlier row of the file, and was not imported; the first row of each key was (%1).</numerusform>
            <numerusform>Note: %n rows repeat the key of an earlier row of the file, and were not imported; the first row of each key was (for example %1).</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Table ZP_%1 was not imported: this import could neither create it nor make the table there ready for its rows, so none of its %n row(s) went in. Why: %2</source>
        <translation>
            <numerusform>Table ZP_%1 was not imported: this import could neither create it nor make the table there ready for its rows, so its %n row did not go in. Why: %2</numerusform>
            <numerusform>Table ZP_%1 was not imported: this import could neither create it nor make the table there ready for its rows, so none of its %n rows went in. Why: %2</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>ZP_%1: created, %n row(s) from this import</source>
        <translation>
            <numerusform>ZP_%1: created, %n row from this import</numerusform>
            <numerusform>ZP_%1: created, %n rows from this import</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>ZP_%1: replaced, %n row(s) from this import</source>
        <translation>
            <numerusform>ZP_%1: replaced, %n row from this import</numerusform>
            <numerusform>ZP_%1: replaced, %n rows from this import</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>ZP_%1: appended to, %n row(s) from this import</source>
        <translation>
            <numerusform>ZP_%1: appended to, %n row from this import</numerusform>
            <numerusform>ZP_%1: appended to, %n rows from this import</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>ZP_%1: emptied, %n row(s) from this import</source>
        <translation>
            <numerusform>ZP_%1: emptied, %n row from this import</numerusform>
            <numerusform>ZP_%1: emptied, %n rows from this import</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>ZP_%1: upserted, %n row(s) from this import (inserted or replacing the row of their key)</source>
        <translation>
            <numerusform>ZP_%1: upserted, %n row from this import (inserted or replacing the row of its key)</numerusform>
            <numerusform>ZP_%1: upserted, %n rows from this import (inserted or replacing the row of their key)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Not written, as chosen: %n table(s) (%1).</source>
        <translation>
            <numerusform>Not written, as chosen: %n table (%1).</numerusform>
            <numerusform>Not written, as chosen: %n tables (%1).</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Plan: %n table(s) and %1 in all; nothing was changed.</source>
        <translation>
            <numerusform>Plan: %n table and %1 in all; nothing was changed.</numerusform>
            <numerusform>Plan: %n tables and %1 in all; nothing was changed.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n row(s)</source>
        <translation>
            <numerusform>%n row</numerusform>
            <numerusform>%n rows</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>ZP_%1: %n row(s)</source>
        <translation>
            <numerusform>ZP_%1: %n row</numerusform>
            <numerusform>ZP_%1: %n rows</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>First %n row(s):</source>
        <translation>
            <numerusform>First row:</numerusform>
            <numerusform>First %n rows:</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>In the target: there, with %n row(s); the import keeps them and adds its rows (and the columns it lacks).</source>
        <translation>
            <numerusform>In the target: there, with %n row; the import keeps them and adds its rows (and the columns it lacks).</numerusform>
            <numerusform>In the target: there, with %n rows; the import keeps them and adds its rows (and the columns it lacks).</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>In the target: there, with %n row(s); the import deletes them and adds its rows (and the columns it lacks).</source>
        <translation>
            <numerusform>In the target: there, with %n row; the import deletes them and adds its rows (and the columns it lacks).</numerusform>
            <numerusform>In the target: there, with %n rows; the import deletes them and adds its rows (and the columns it lacks).</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>In the target: there, with %n row(s); a row of a key that is there replaces that row, the others are added.</source>
        <translation>
            <numerusform>In the target: there, with %n row; a row of a key that is there replaces that row, the others are added.</numerusform>
            <numerusform>In the target: there, with %n rows; a row of a key that is there replaces that row, the others are added.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>In the target: there, with %n row(s); the import drops it and makes it anew, so they go.</source>
        <translation>
            <numerusform>In the target: there, with %n row; the import drops it and makes it anew, so they go.</numerusform>
            <numerusform>In the target: there, with %n rows; the import drops it and makes it anew, so they go.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>osmerin::TConnectionDialog</name>
    <message numerus="yes">
        <source>No answer within %n second(s) (Command Timeout).</source>
        <translation>
            <numerusform>No answer within %n second (Command Timeout).</numerusform>
            <numerusform>No answer within %n seconds (Command Timeout).</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>osmerin::TFrmXMLToDB</name>
    <message numerus="yes">
        <source>%1 and %n more</source>
        <translation>
            <numerusform>%1 and %n more</numerusform>
            <numerusform>%1 and %n more</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln record(s) read (%1)</source>
        <translation>
            <numerusform>%Ln record read (%1)</numerusform>
            <numerusform>%Ln records read (%1)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln row(s) done</source>
        <translation>
            <numerusform>%Ln row done</numerusform>
            <numerusform>%Ln rows done</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>osmerin::TPreviewDialog</name>
    <message numerus="yes">
        <source>ZP_%1 (%n row(s))</source>
        <translation>
            <numerusform>ZP_%1 (%n row)</numerusform>
            <numerusform>ZP_%1 (%n rows)</numerusform>
        </translation>
    </message>
</context>
</TS>
